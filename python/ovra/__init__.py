"""ovra containers for Python: NumPy arrays over shared ovra storage, without a copy.

``Vector``, ``Matrix`` and ``Symmetric`` make a container of the element type chosen by
``dtype=`` (``numpy.float64`` by default; ``DTYPES`` lists them all). Each returns an object
of the class for that type (``Matrix_float64``, ...), which ``isinstance(x, ovra.Matrix)``
recognises. ``Vector(array_like)`` and ``Matrix(array_like)`` copy any array-like in, as
``numpy.array`` does; every class has ``from_numpy``.

``numpy.asarray(x)`` shares the container's storage: a ``Matrix`` gives a Fortran-ordered
array whose column stride is ``ld * itemsize``, a ``Vector`` its elements, a ``Symmetric``
its packed entries (upper triangle, column by column) as a 1-D array. The array keeps the
storage alive on its own. While any such array or memoryview of a buffer is alive (an array
of ``numpy.frombuffer`` included), an operation that would move that buffer's storage
(``append``, ``extend``, ``append_column``, ``extend_columns``, ``reserve``,
``reserve_columns`` or ``resize`` beyond the room), through any handle of the buffer, raises
``BufferError`` saying how many are alive; within the room they proceed. Storage that cannot
be had raises ``MemoryError`` and leaves the container as it was; a shape beyond ovra's 32-bit
sizes raises ``ValueError``.

A ``Vector`` or ``Matrix`` also behaves as its NumPy array: slices (``m[1:3, :]``, ``m[0]``,
``v[2:]``) are NumPy arrays over the same storage, which count as exports like
``numpy.asarray(m)``, and assigning to them writes the storage; arithmetic, comparisons and
NumPy's functions return what they return on ``numpy.asarray(m)``, while in-place operators
(``m += 1``) write the storage; ``len``, iteration, ``ndim``, ``size``, ``shape``, ``T``,
``tolist()`` and the reductions (``sum()``, ``mean()``, ...) have NumPy's meaning.

Python values are taken as ``append`` takes them: an int beyond the element type's range is
a ``ValueError`` wherever it enters. NumPy arrays keep NumPy's casting rules (within the
kinds: never complex to real or real to integer).
"""

import abc as _abc
import collections.abc as _collections_abc
import operator as _operator

import numpy as _numpy
from numpy.lib import mixins as _mixins

from . import _ovra
from ._ovra import _live_exports  # noqa: F401  (for tests: exports alive over all buffers)

__all__ = ["Vector", "Matrix", "Symmetric", "DTYPES"]

#: The version of the ovra C++ library the package is built with.
__version__ = _ovra.__version__

#: The element types ovra is built for, by NumPy name (from the library's published set).
DTYPES = tuple(_ovra.DTYPES)

_DENSE_REPR_LIMIT = 100  # a Symmetric of larger n shows its packed entries


def _class_of(family, dtype, what):
    try:
        name = _numpy.dtype(dtype).name
    except TypeError as e:
        raise ValueError(f"not a NumPy dtype: {dtype!r}") from e
    if name not in DTYPES:
        raise ValueError(f"{what}: ovra holds {', '.join(DTYPES)}, not {name}")
    return getattr(_ovra, f"{family}_{name}")


def _is_size(x):
    """Whether a constructor's first argument is a size (an integer) or an array-like."""
    return hasattr(type(x), "__index__") and not (isinstance(x, _numpy.ndarray) and x.ndim)


def _is_array_like(x):
    return isinstance(x, _numpy.ndarray) or any(
        hasattr(x, name) for name in ("__array__", "__array_interface__", "__array_struct__"))


def _held(dtype):
    """The element type a container made from values of ``dtype`` holds, with ``dtype=None``:
    ``dtype`` itself when ovra holds it, else float64 (complex128 for complex values)."""
    if dtype.name in DTYPES:
        return dtype
    return _numpy.dtype(_numpy.complex128 if dtype.kind == "c" else _numpy.float64)


def _taken_values(family, x):
    """``x`` as values to copy in: an array-like or a sequence as it is, an iterator read
    once into a list; TypeError for anything else (a size that is no integer)."""
    if _is_array_like(x) or isinstance(x, _collections_abc.Sequence):
        return x
    if not isinstance(x, _collections_abc.Iterable):
        raise TypeError(f"{family}() takes a size (an integer) or an array-like, not "
                        f"{type(x).__name__}")
    return list(x)


def _from_values(family, x, dtype):
    """A new ``family`` container holding a copy of the array-like ``x``."""
    x = _taken_values(family, x)
    if dtype is None:
        dtype = _held(_numpy.asarray(x).dtype)
    return _class_of(family, dtype, family)._from_array(x)


def _from_numpy(family, a, dtype):
    """``from_numpy`` of every family: ``dtype=None`` takes ``a``'s, which ovra must hold."""
    a = _numpy.asarray(a)
    if dtype is None and a.dtype.name not in DTYPES:
        raise ValueError(
            f"from_numpy: ovra holds {', '.join(DTYPES)}, not {a.dtype.name}; pass "
            f"dtype= (e.g. {family}.from_numpy(a, dtype=numpy.{_suggestion(a.dtype)})) or "
            f"convert with a.astype(...)")
    return _class_of(family, a.dtype if dtype is None else dtype, "from_numpy")._from_array(a)


class _Family(_abc.ABC):
    """Base of the three families: construction picks the class of the dtype."""

    _family = None

    @classmethod
    def _classes(cls):
        return [getattr(_ovra, f"{cls._family}_{name}") for name in DTYPES]


class Vector(_Family):
    """``Vector(n=0, fill=None, dtype=None)``: n elements, all ``fill`` (0 by default), float64
    unless ``dtype`` says otherwise; ``Vector(array_like, dtype=None)``: a copy of a 1-D
    array-like, of its dtype when ovra holds it (else float64, or complex128 for complex).

    ``append(x)``, ``extend(iterable)``, ``reserve(n)``, ``len(v)``, ``v[i]`` (get and set,
    negative from the end), ``v[a:b]`` (a NumPy view), ``sub_vector(start, n)`` (a view on the
    same storage), ``copy()`` (deep), ``Vector.from_numpy(a, dtype=None)``.
    """

    _family = "Vector"

    def __new__(cls, n=0, fill=None, dtype=None):
        if not _is_size(n):
            n = _taken_values("Vector", n)
            if fill is not None:
                raise TypeError("Vector(array_like, dtype=None) takes no fill")
            return _from_values("Vector", n, dtype)
        return _class_of("Vector", _numpy.float64 if dtype is None else dtype, "Vector")(n, fill)

    @staticmethod
    def from_numpy(a, dtype=None):
        """A new vector holding a copy of the 1-D array ``a``.

        With ``dtype=None`` the vector takes ``a``'s dtype, which must be one of ``DTYPES``
        (NumPy's default integer, int64, and bool are not: pass ``dtype=`` or use
        ``a.astype``). With ``dtype=`` the elements are converted by NumPy's casting rules,
        but never to a lower kind (complex to real, real to integer): that is a
        ``ValueError``.
        """
        return _from_numpy("Vector", a, dtype)


class Matrix(_Family):
    """``Matrix(rows=0, cols=0, fill=None, dtype=None)``: column-major, all ``fill``, float64
    unless ``dtype`` says otherwise; ``Matrix(array_like, dtype=None)``: a copy of a 2-D
    array-like, of its dtype when ovra holds it (else float64, or complex128 for complex).

    ``m[i, j]``, ``m[1:3, :]`` and ``m[i]`` (NumPy views), ``m.shape``, ``m.ld``,
    ``m.sub_matrix(i0, j0, rows, cols)`` (a view on the same storage), ``m.append_column(x)``
    (amortised), ``m.extend_columns(a)`` (many columns, one growth),
    ``m.reserve_columns(n, rows=None)``, ``m.resize(rows, cols, fill=None)``, ``m.copy()``
    (deep), ``Matrix.from_numpy(a, dtype=None)`` (a copy of a 2-D array).
    """

    _family = "Matrix"

    def __new__(cls, rows=0, cols=0, fill=None, dtype=None):
        if not _is_size(rows):
            rows = _taken_values("Matrix", rows)
            if not (isinstance(cols, int) and cols == 0) or fill is not None:
                raise TypeError("Matrix(array_like, dtype=None) takes no cols or fill")
            return _from_values("Matrix", rows, dtype)
        return _class_of("Matrix", _numpy.float64 if dtype is None else dtype, "Matrix")(
            rows, cols, fill)

    @staticmethod
    def from_numpy(a, dtype=None):
        """A new matrix holding a copy of the 2-D array ``a``.

        With ``dtype=None`` the matrix takes ``a``'s dtype, which must be one of ``DTYPES``
        (NumPy's default integer, int64, and bool are not: pass ``dtype=`` or use
        ``a.astype``). With ``dtype=`` the elements are converted by NumPy's casting rules,
        but never to a lower kind (complex to real, real to integer): that is a
        ``ValueError``.
        """
        return _from_numpy("Matrix", a, dtype)


def _suggestion(dtype):
    """The held dtype nearest to ``dtype``'s kind, for error messages."""
    return {"b": "int32", "i": "int32", "u": "uint32", "f": "float64", "c": "complex128"}.get(
        dtype.kind, "float64")


class Symmetric(_Family):
    """``Symmetric(n=0, fill=None, dtype=numpy.float64)``: n×n in packed storage.

    ``s[i, j]`` for either triangle, ``s.n``, ``s.shape``, ``s.resize(n, fill=None)``,
    ``s.sub_matrix(n)`` (the leading block, on the same storage), ``s.to_dense()`` (a full
    NumPy square, copied), ``s.copy()`` (deep), ``Symmetric.from_numpy(a, dtype=None)``.
    """

    _family = "Symmetric"

    def __new__(cls, n=0, fill=None, dtype=_numpy.float64):
        return _class_of("Symmetric", dtype, "Symmetric")(n, fill)

    @staticmethod
    def from_numpy(a, dtype=None):
        """A new packed matrix holding the upper triangle of the square 2-D array ``a``.

        The lower triangle is not read, as LAPACK's packed routines take a symmetric matrix
        from its upper triangle. ``dtype`` as for ``Matrix.from_numpy``.
        """
        return _from_numpy("Symmetric", a, dtype)


# Reading like a NumPy session: repr, pickle and deepcopy for every class. The values shown
# and pickled are copies, so no export outlives the call.

def _values(x):
    """The elements of ``x`` as a fresh NumPy array (a Symmetric: the full square)."""
    if isinstance(x, Symmetric):
        return x.to_dense()
    return _numpy.array(x, order="F")


def _repr(x):
    """The class, the values as NumPy prints them, the dtype (and a matrix's ld)."""
    family = type(x).__name__.split("_")[0]
    extra = f", ld={x.ld}" if family == "Matrix" else ""
    if family == "Symmetric" and x.n > _DENSE_REPR_LIMIT:
        values, extra = _numpy.array(x), f", n={x.n}, packed"
    else:
        values = _values(x)
    prefix = f"ovra.{family}("
    body = _numpy.array2string(values, separator=", ", prefix=prefix)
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
        _numpy.asarray(x)[:] = values  # the packed entries
    return x


def _reduce(x):
    """Pickles the elements (a copy): a matrix contiguous, a Symmetric its packed entries."""
    family = type(x).__name__.split("_")[0]
    n = x.n if family == "Symmetric" else None
    values = _numpy.array(x) if family == "Symmetric" else _values(x)
    return _restore, (family, x.dtype.name, values, n)


def _deepcopy(x, memo):
    """A deep copy on storage of its own, as ``x.copy()``."""
    return x.copy()


def _array(self, dtype=None, copy=None):
    """The container's storage as a NumPy array, without a copy unless ``dtype`` differs."""
    a = _numpy.asarray(memoryview(self))
    return a if dtype is None else a.astype(dtype, copy=bool(copy))


# ---- Vector and Matrix as NumPy arrays ------------------------------------------------------
# Whatever is not an element (slices, rows, ellipses, index arrays, arithmetic, ufuncs,
# NumPy's functions, reductions) is NumPy's own on numpy.asarray(x): an array over the
# storage that counts as an export while it lives. Every conversion of the caller's (an
# index's __index__, a value's __array__ or __float__, an operand's __array__) runs before
# that array is taken, so that no code of the caller's runs between reading the storage and
# using it.

def _plain_index(k):
    """One item of a subscript with the caller's conversions done."""
    if k is None or k is Ellipsis or isinstance(k, (bool, _numpy.bool_, _numpy.ndarray)):
        return k
    if isinstance(k, slice):
        return slice(*(None if v is None else _operator.index(v)
                       for v in (k.start, k.stop, k.step)))
    if hasattr(type(k), "__index__"):
        return _operator.index(k)
    return _numpy.asarray(k)  # a list of indices or booleans


def _plain_key(key):
    if type(key) is tuple:
        return tuple(_plain_index(k) for k in key)
    return _plain_index(key)


def _subscript(x, key):
    """``x[key]`` for a key that is not an element: NumPy's indexing of the storage."""
    key = _plain_key(key)
    return _numpy.asarray(x)[key]


def _assign(x, key, value):
    """``x[key] = value`` for a key that is not an element: writes into the storage."""
    key = _plain_key(key)
    values = x._values(value)  # converted as ovra converts values, before the storage is read
    _numpy.asarray(x)[key] = values


_ARRAY_CLASSES = ()  # the classes of Vector and Matrix, set below


def _operand(x):
    """A ufunc operand or output with the caller's conversions done (ovra's stay)."""
    if type(x) in _ARRAY_CLASSES or x is None or isinstance(
            x, (_numpy.ndarray, _numpy.generic, int, float, complex)):
        return x
    return _numpy.asarray(x)


def _as_array(x):
    return _numpy.asarray(x) if type(x) in _ARRAY_CLASSES else x


def _array_ufunc(self, ufunc, method, *inputs, **kwargs):
    """NumPy's ufuncs on the containers' arrays: results are NumPy arrays, except for
    outputs given as containers (the in-place operators), which are written and returned."""
    out = kwargs.get("out", ())
    for x in inputs + out:
        handler = getattr(type(x), "__array_ufunc__", _numpy.ndarray.__array_ufunc__)
        if type(x) not in _ARRAY_CLASSES and handler is not _numpy.ndarray.__array_ufunc__:
            return NotImplemented  # another library's array: let it decide
    inputs = tuple(_operand(x) for x in inputs)
    out = tuple(_operand(x) for x in out)
    if out:
        kwargs["out"] = tuple(_as_array(x) for x in out)
    result = getattr(ufunc, method)(*(_as_array(x) for x in inputs), **kwargs)
    if not out:
        return result
    if len(out) == 1:
        return result if out[0] is None else out[0]
    return tuple(r if o is None else o for o, r in zip(out, result))


def _unwrapped(x):
    """``x`` with every container in it (in lists, tuples, dicts) replaced by its array."""
    if type(x) in _ARRAY_CLASSES:
        return _numpy.asarray(x)
    if type(x) in (list, tuple):
        return type(x)(_unwrapped(v) for v in x)
    if type(x) is dict:
        return {k: _unwrapped(v) for k, v in x.items()}
    return x


def _array_function(self, func, types, args, kwargs):
    """NumPy's functions on the containers' arrays, as on ``numpy.asarray(x)``."""
    if not all(issubclass(t, _numpy.ndarray) or t in _ARRAY_CLASSES for t in types):
        return NotImplemented
    return func(*_unwrapped(args), **_unwrapped(kwargs))


def _reduction(name):
    function = getattr(_numpy, name)

    def method(self, *args, **kwargs):
        return function(self, *args, **kwargs)

    method.__name__ = name
    method.__doc__ = f"{name}(...): numpy.{name} of the elements, with NumPy's arguments."
    return method


_REDUCTIONS = ("sum", "prod", "mean", "std", "var", "min", "max", "argmin", "argmax", "any",
               "all", "cumsum", "cumprod")


def _iterate_elements(v):
    """The elements of a vector one by one, as Python values."""
    i = 0
    while True:
        try:
            x = v[i]
        except IndexError:
            return
        yield x
        i += 1


class _NumPyHabits:
    """What a Vector and a Matrix answer as their NumPy array does."""

    __array_ufunc__ = _array_ufunc
    __array_function__ = _array_function
    __hash__ = None  # == is elementwise, as for NumPy's arrays

    @property
    def ndim(self):
        """The number of dimensions: 1 for a Vector, 2 for a Matrix."""
        return 1 if isinstance(self, Vector) else 2

    @property
    def size(self):
        """The number of elements."""
        return _numpy.prod(self.shape, dtype=int).item()

    @property
    def T(self):
        """The transpose: a NumPy array over the same storage (an export while it lives)."""
        return _numpy.asarray(self).T

    def tolist(self):
        """tolist() -> list: the elements as nested Python lists, as NumPy's tolist gives."""
        return _numpy.asarray(self).tolist()

    def __contains__(self, x):
        return x in _numpy.asarray(self)


def _vector_shape(self):
    """(n,)."""
    return (len(self),)


def _matrix_rows(self):
    """The rows one by one, as NumPy arrays over the storage (as NumPy iterates)."""
    return iter(_numpy.asarray(self))


def _install():
    operators = {name: member for name, member in vars(_mixins.NDArrayOperatorsMixin).items()
                 if name.startswith("__") and callable(member)}
    habits = {name: member for name, member in vars(_NumPyHabits).items()
              if name not in ("__module__", "__qualname__", "__doc__", "__dict__",
                              "__weakref__")}
    habits.update({name: _reduction(name) for name in _REDUCTIONS})
    for family in (Vector, Matrix, Symmetric):
        for cls in family._classes():
            family.register(cls)
            cls.__repr__ = _repr
            cls.__reduce__ = _reduce
            cls.__deepcopy__ = _deepcopy
            cls.__array__ = _array
            cls.from_numpy = staticmethod(family.from_numpy)
            if family is Symmetric:
                continue  # its array is the packed entries, not the matrix
            for name, member in {**operators, **habits}.items():
                setattr(cls, name, member)
            if family is Vector:
                cls.shape = property(_vector_shape)
                cls.__iter__ = _iterate_elements
            else:
                cls.__iter__ = _matrix_rows
    return tuple(cls for family in (Vector, Matrix) for cls in family._classes())


_ARRAY_CLASSES = _install()
