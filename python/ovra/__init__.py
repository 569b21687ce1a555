"""ovra containers for Python: NumPy arrays over shared ovra storage, without a copy.

``Vector``, ``Matrix`` and ``Symmetric`` make a container of the element type chosen by
``dtype=`` (``numpy.float64`` by default; ``float32``, ``int32``, ``uint32``, ``complex128``).
Each returns an object of the class for that type (``Matrix_float64``, ...), which
``isinstance(x, ovra.Matrix)`` recognises.

``numpy.asarray(x)`` shares the container's storage: a ``Matrix`` gives a Fortran-ordered
array whose column stride is ``ld * itemsize``, a ``Vector`` its elements, a ``Symmetric``
its packed entries (upper triangle, column by column) as a 1-D array. The array keeps the
storage alive on its own. While any such array or memoryview of a buffer is alive, every
operation that would move or free that buffer's storage (``append``, ``extend``,
``append_column``, ``resize`` beyond the room), through any handle of the buffer, raises
``BufferError``. Storage that cannot be had raises ``MemoryError`` and leaves the
container as it was.
"""

import abc

import numpy

from . import _ovra
from ._ovra import _live_exports  # noqa: F401  (for tests: exports alive over all buffers)

__all__ = ["Vector", "Matrix", "Symmetric", "DTYPES"]

#: The element types ovra is built for, by NumPy name.
DTYPES = ("float64", "float32", "int32", "uint32", "complex128")


def _kind(family, dtype):
    try:
        name = numpy.dtype(dtype).name
    except TypeError as e:
        raise ValueError(f"not a NumPy dtype: {dtype!r}") from e
    if name not in DTYPES:
        raise ValueError(f"ovra holds {', '.join(DTYPES)}, not {name}")
    return getattr(_ovra, f"{family}_{name}")


class _Family(abc.ABC):
    """Base of the three families: construction picks the class of the dtype."""

    _family = None

    @classmethod
    def _register_kinds(cls):
        for name in DTYPES:
            cls.register(getattr(_ovra, f"{cls._family}_{name}"))


class Vector(_Family):
    """``Vector(n=0, fill=None, dtype=numpy.float64)``: n elements, all ``fill`` (0 by default).

    ``append(x)``, ``extend(iterable)``, ``len(v)``, ``v[i]`` (get and set, negative from the
    end), ``sub_vector(start, n)`` (a view on the same storage), ``copy()`` (deep).
    """

    _family = "Vector"

    def __new__(cls, n=0, fill=None, dtype=numpy.float64):
        return _kind("Vector", dtype)(n, fill)


class Matrix(_Family):
    """``Matrix(rows=0, cols=0, fill=None, dtype=numpy.float64)``: column-major, all ``fill``.

    ``m[i, j]``, ``m.shape``, ``m.ld``, ``m.sub_matrix(i0, j0, rows, cols)`` (a view on the
    same storage), ``m.append_column(x)`` (amortised), ``m.resize(rows, cols, fill=None)``,
    ``m.copy()`` (deep), ``Matrix.from_numpy(a, dtype=None)`` (a copy of a 2-D array).
    """

    _family = "Matrix"

    def __new__(cls, rows=0, cols=0, fill=None, dtype=numpy.float64):
        return _kind("Matrix", dtype)(rows, cols, fill)

    @staticmethod
    def from_numpy(a, dtype=None):
        """A new matrix holding a copy of the 2-D array ``a``.

        With ``dtype=None`` the matrix takes ``a``'s dtype, which must be one of ``DTYPES``;
        otherwise the elements are converted, but never to a lower kind (complex to real,
        real to integer): that is a ``ValueError``.
        """
        a = numpy.asarray(a)
        return _kind("Matrix", a.dtype if dtype is None else dtype)._from_array(a)


class Symmetric(_Family):
    """``Symmetric(n=0, fill=None, dtype=numpy.float64)``: n×n in packed storage.

    ``s[i, j]`` for either triangle, ``s.n``, ``s.shape``, ``s.resize(n, fill=None)``,
    ``s.sub_matrix(n)`` (the leading block, on the same storage), ``s.to_dense()`` (a full
    NumPy square, copied), ``s.copy()`` (deep).
    """

    _family = "Symmetric"

    def __new__(cls, n=0, fill=None, dtype=numpy.float64):
        return _kind("Symmetric", dtype)(n, fill)


for _cls in (Vector, Matrix, Symmetric):
    _cls._register_kinds()
del _cls
