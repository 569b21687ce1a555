"""ovra containers for Python: NumPy arrays over shared ovra storage, without a copy.

``Vector``, ``Matrix`` and ``Symmetric`` make a container of the element type chosen by
``dtype=`` (``numpy.float64`` by default; ``DTYPES`` lists them all). Each returns an object
of the class for that type (``Matrix_float64``, ...), which ``isinstance(x, ovra.Matrix)``
recognises.

``numpy.asarray(x)`` shares the container's storage: a ``Matrix`` gives a Fortran-ordered
array whose column stride is ``ld * itemsize``, a ``Vector`` its elements, a ``Symmetric``
its packed entries (upper triangle, column by column) as a 1-D array. The array keeps the
storage alive on its own. While any such array or memoryview of a buffer is alive (an array
of ``numpy.frombuffer`` included), an operation that would move that buffer's storage
(``append``, ``extend``, ``append_column``, ``extend_columns`` or ``resize`` beyond the
room), through any handle of the buffer, raises ``BufferError`` saying how many are alive;
within the room they proceed. Storage that cannot be had raises ``MemoryError`` and leaves
the container as it was; a shape beyond ovra's 32-bit sizes raises ``ValueError``.

Python values are taken as ``append`` takes them: an int beyond the element type's range is
a ``ValueError`` wherever it enters. NumPy arrays keep NumPy's casting rules (within the
kinds: never complex to real or real to integer).
"""

import abc

import numpy

from . import _ovra
from ._ovra import _live_exports  # noqa: F401  (for tests: exports alive over all buffers)

__all__ = ["Vector", "Matrix", "Symmetric", "DTYPES"]

#: The element types ovra is built for, by NumPy name (from the library's published set).
DTYPES = tuple(_ovra.DTYPES)

_DENSE_REPR_LIMIT = 100  # a Symmetric of larger n shows its packed entries


def _class_of(family, dtype, what):
    try:
        name = numpy.dtype(dtype).name
    except TypeError as e:
        raise ValueError(f"not a NumPy dtype: {dtype!r}") from e
    if name not in DTYPES:
        raise ValueError(f"{what}: ovra holds {', '.join(DTYPES)}, not {name}")
    return getattr(_ovra, f"{family}_{name}")


class _Family(abc.ABC):
    """Base of the three families: construction picks the class of the dtype."""

    _family = None

    @classmethod
    def _classes(cls):
        return [getattr(_ovra, f"{cls._family}_{name}") for name in DTYPES]


class Vector(_Family):
    """``Vector(n=0, fill=None, dtype=numpy.float64)``: n elements, all ``fill`` (0 by default).

    ``append(x)``, ``extend(iterable)``, ``len(v)``, ``v[i]`` (get and set, negative from the
    end), ``sub_vector(start, n)`` (a view on the same storage), ``copy()`` (deep).
    """

    _family = "Vector"

    def __new__(cls, n=0, fill=None, dtype=numpy.float64):
        return _class_of("Vector", dtype, "Vector")(n, fill)


class Matrix(_Family):
    """``Matrix(rows=0, cols=0, fill=None, dtype=numpy.float64)``: column-major, all ``fill``.

    ``m[i, j]``, ``m.shape``, ``m.ld``, ``m.sub_matrix(i0, j0, rows, cols)`` (a view on the
    same storage), ``m.append_column(x)`` (amortised), ``m.extend_columns(a)`` (many columns,
    one growth), ``m.resize(rows, cols, fill=None)``, ``m.copy()`` (deep),
    ``Matrix.from_numpy(a, dtype=None)`` (a copy of a 2-D array).
    """

    _family = "Matrix"

    def __new__(cls, rows=0, cols=0, fill=None, dtype=numpy.float64):
        return _class_of("Matrix", dtype, "Matrix")(rows, cols, fill)

    @staticmethod
    def from_numpy(a, dtype=None):
        """A new matrix holding a copy of the 2-D array ``a``.

        With ``dtype=None`` the matrix takes ``a``'s dtype, which must be one of ``DTYPES``
        (NumPy's default integer, int64, and bool are not: pass ``dtype=`` or use
        ``a.astype``). With ``dtype=`` the elements are converted by NumPy's casting rules,
        but never to a lower kind (complex to real, real to integer): that is a
        ``ValueError``.
        """
        a = numpy.asarray(a)
        if dtype is None and a.dtype.name not in DTYPES:
            raise ValueError(
                f"from_numpy: ovra holds {', '.join(DTYPES)}, not {a.dtype.name}; pass "
                f"dtype= (e.g. Matrix.from_numpy(a, dtype=numpy.{_suggestion(a.dtype)})) or "
                f"convert with a.astype(...)")
        return _class_of("Matrix", a.dtype if dtype is None else dtype, "from_numpy")._from_array(a)


def _suggestion(dtype):
    """The held dtype nearest to ``dtype``'s kind, for error messages."""
    return {"b": "int32", "i": "int32", "u": "uint32", "f": "float64", "c": "complex128"}.get(
        dtype.kind, "float64")


class Symmetric(_Family):
    """``Symmetric(n=0, fill=None, dtype=numpy.float64)``: n×n in packed storage.

    ``s[i, j]`` for either triangle, ``s.n``, ``s.shape``, ``s.resize(n, fill=None)``,
    ``s.sub_matrix(n)`` (the leading block, on the same storage), ``s.to_dense()`` (a full
    NumPy square, copied), ``s.copy()`` (deep).
    """

    _family = "Symmetric"

    def __new__(cls, n=0, fill=None, dtype=numpy.float64):
        return _class_of("Symmetric", dtype, "Symmetric")(n, fill)


# Reading like a NumPy session: repr, pickle and deepcopy for every class. The values shown
# and pickled are copies, so no export outlives the call.

def _values(x):
    """The elements of ``x`` as a fresh NumPy array (a Symmetric: the full square)."""
    if isinstance(x, Symmetric):
        return x.to_dense()
    return numpy.array(x, order="F")


def _repr(x):
    """The class, the values as NumPy prints them, the dtype (and a matrix's ld)."""
    family = type(x).__name__.split("_")[0]
    extra = f", ld={x.ld}" if family == "Matrix" else ""
    if family == "Symmetric" and x.n > _DENSE_REPR_LIMIT:
        values, extra = numpy.array(x), f", n={x.n}, packed"
    else:
        values = _values(x)
    prefix = f"ovra.{family}("
    body = numpy.array2string(values, separator=", ", prefix=prefix)
    return f"{prefix}{body}, dtype={x.dtype.name}{extra})"


def _restore(family, dtype, values, n):
    """Unpickles a container: a new one of ``family`` holding ``values``."""
    if family == "Vector":
        x = Vector(dtype=dtype)
        x.extend(values)
    elif family == "Matrix":
        x = Matrix.from_numpy(values, dtype=dtype)
    else:
        x = Symmetric(n, dtype=dtype)
        numpy.asarray(x)[:] = values  # the packed entries
    return x


def _reduce(x):
    """Pickles the elements (a copy): a matrix contiguous, a Symmetric its packed entries."""
    family = type(x).__name__.split("_")[0]
    n = x.n if family == "Symmetric" else None
    values = numpy.array(x) if family == "Symmetric" else _values(x)
    return _restore, (family, x.dtype.name, values, n)


def _deepcopy(x, memo):
    """A deep copy on storage of its own, as ``x.copy()``."""
    return x.copy()


for _family in (Vector, Matrix, Symmetric):
    for _cls in _family._classes():
        _family.register(_cls)
        _cls.__repr__ = _repr
        _cls.__reduce__ = _reduce
        _cls.__deepcopy__ = _deepcopy
del _family, _cls
