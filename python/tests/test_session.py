"""The package as a NumPy user meets it: repr, pickle, copies, dtypes and their errors."""

import copy
import pickle

import numpy
import pytest

import ovra
from conftest import DTYPES, filled


def test_dtypes_are_the_published_element_types():
    assert set(ovra.DTYPES) == {"float64", "float32", "int32", "uint32", "complex128"}
    assert [numpy.dtype(d).name for d in DTYPES] == list(ovra.DTYPES)


@pytest.mark.parametrize("dtype", DTYPES)
def test_pickle_and_deepcopy_round_trip_on_private_storage(family, dtype):
    x = filled(family, dtype)
    for y in (pickle.loads(pickle.dumps(x)), copy.deepcopy(x), copy.copy(x)):
        assert type(y) is type(x) and y._owners == 1
        assert numpy.array_equal(numpy.asarray(y), numpy.asarray(x))
        numpy.asarray(y)[0] = 0
        assert numpy.asarray(x).ravel(order="F")[0] == 1


def test_repr_reads_like_numpy():
    assert repr(filled("Vector")) == "ovra.Vector([1., 2., 3., 4., 5., 6.], dtype=float64)"
    m = ovra.Matrix.from_numpy(numpy.array([[1, 2], [3, 4]], numpy.int32))
    assert repr(m) == "ovra.Matrix([[1, 2],\n             [3, 4]], dtype=int32, ld=2)"
    assert repr(ovra.Symmetric(2, fill=1j, dtype=complex)).startswith("ovra.Symmetric([[0.+1.j, 0.+1.j],")
    assert "..." in repr(ovra.Vector(5000))  # summarised as NumPy summarises
    assert repr(ovra.Symmetric(1000)).endswith("dtype=float64, n=1000, packed)")


def test_from_numpy_tells_which_dtypes_ovra_holds():
    for a in (numpy.arange(4).reshape(2, 2), numpy.ones((2, 2), bool)):
        with pytest.raises(ValueError, match="ovra holds.*dtype=.*astype"):
            ovra.Matrix.from_numpy(a)
    m = ovra.Matrix.from_numpy(numpy.arange(4).reshape(2, 2), dtype=numpy.int32)
    assert m.dtype == numpy.int32 and m[1, 0] == 2


def test_float32_overflow_is_inf_as_numpy_assigns_it():
    v = ovra.Vector(2, dtype=numpy.float32)
    v[0], v[1] = 1e300, -1e300
    v.append(1e39)
    reference = numpy.zeros(4, numpy.float32)
    with numpy.errstate(over="ignore"):  # NumPy warns of the overflow, as for its own arrays
        v.extend([1e300])
        reference[:] = [1e300, -1e300, 1e39, 1e300]
    assert numpy.asarray(v).tolist() == reference.tolist() == [numpy.inf, -numpy.inf, numpy.inf, numpy.inf]


def test_numpy_arrays_keep_numpy_casting():
    v = ovra.Vector(dtype=numpy.int32)
    v.extend(numpy.array([2 ** 40 + 3]))  # NumPy's int64 -> int32 cast keeps the low bits
    assert v[0] == numpy.array([2 ** 40 + 3]).astype(numpy.int32)[0] == 3


def test_every_method_has_a_docstring():
    for family in (ovra.Vector, ovra.Matrix, ovra.Symmetric):
        for cls in family._classes():
            for name, member in vars(cls).items():
                if callable(member) and not name.startswith("_") or name in ("__getitem__", "__setitem__"):
                    assert getattr(member, "__doc__", None), f"{cls.__name__}.{name}"
