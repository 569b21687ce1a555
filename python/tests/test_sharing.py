"""Zero copy: arrays over ovra storage, views with their leading dimension, keep-alive."""

import gc

import numpy
import pytest

import ovra
from conftest import DTYPES, filled


@pytest.mark.parametrize("dtype", DTYPES)
def test_arrays_share_the_storage_both_ways(family, dtype):
    x = filled(family, dtype)
    a = numpy.asarray(x)
    assert a.dtype == numpy.dtype(dtype) and a.flags.writeable
    assert numpy.shares_memory(a, numpy.asarray(x))
    assert numpy.asarray(x, order="K").ravel(order="F").tolist() == list(range(1, a.size + 1))
    # A write through ovra is seen by the array, and one through the array by ovra.
    first = (0, 0) if family != "Vector" else 0
    x[first] = 9
    assert a.flat[0] == 9
    a.flat[0] = 7
    assert x[first] == 7


def test_matrix_array_is_fortran_with_the_leading_dimension_as_stride():
    m = filled("Matrix")
    a = numpy.asarray(m)
    assert a.shape == m.shape == (4, 3) and a.flags.f_contiguous
    assert a.strides == (8, 8 * m.ld)
    v = m.sub_matrix(1, 1, 2, 2)
    b = numpy.asarray(v)
    assert v.ld == 4 and b.strides == (8, 32) and not b.flags.f_contiguous
    assert b.tolist() == a[1:3, 1:3].tolist() and numpy.shares_memory(a, b)
    b[1, 1] = -1
    assert m[2, 2] == -1 and a[2, 2] == -1
    memoryview(v)[0, 1] = -2
    assert m[1, 2] == -2


def test_consumers_that_take_no_strides_get_only_contiguous_storage():
    m = filled("Matrix")
    with pytest.raises(BufferError):
        numpy.frombuffer(m)  # a simple buffer: strided storage must not be handed out
    with pytest.raises(BufferError):
        numpy.frombuffer(m.sub_matrix(1, 0, 2, 2))
    col = m.sub_matrix(0, 1, 4, 1)  # one column is contiguous either way
    assert numpy.frombuffer(col).tolist() == [5, 6, 7, 8]
    # bytes() asks for a contiguous copy, in C order.
    assert bytes(m.sub_matrix(0, 0, 2, 2)) == numpy.array([1, 5, 2, 6], float).tobytes()
    assert memoryview(ovra.Vector(0)).tolist() == [] and numpy.asarray(ovra.Matrix()).shape == (0, 0)


@pytest.mark.parametrize("view", [False, True])
def test_array_keeps_the_storage_alive(family, view):
    x = filled(family)
    if view and family == "Matrix":
        x = x.sub_matrix(1, 1, 3, 2)
    elif view and family == "Vector":
        x = x.sub_vector(2, 3)
    expected = numpy.asarray(x).copy()
    a = numpy.asarray(x)
    mv = memoryview(x)
    del x
    gc.collect()
    # The freed handles' memory is reused by new allocations of the same size.
    junk = [filled(family) for _ in range(50)]
    assert numpy.array_equal(a, expected) and mv.tolist() == expected.tolist()
    a[...] = 3
    assert numpy.asarray(mv).ravel().tolist() == [3] * expected.size
    del junk


def test_copies_are_deep():
    m = filled("Matrix")
    for c in (m.copy(), m.sub_matrix(0, 1, 4, 2).copy(), ovra.Matrix.from_numpy(numpy.asarray(m))):
        assert not numpy.shares_memory(numpy.asarray(c), numpy.asarray(m))
    c = m.sub_matrix(1, 1, 2, 2).copy()
    assert c.ld == 2 and numpy.asarray(c).tolist() == [[6, 10], [7, 11]]
    # from_numpy copies any 2-D layout, strided and transposed ones too.
    src = numpy.arange(30.0).reshape(5, 6)[::2, 1::2].T
    assert numpy.array_equal(numpy.asarray(ovra.Matrix.from_numpy(src)), src)
    s = filled("Symmetric")
    assert s.to_dense().tolist() == [[1, 2, 4], [2, 3, 5], [4, 5, 6]]
    v = filled("Vector").copy()
    v[0] = 0
    assert filled("Vector")[0] == 1


def test_views_write_into_the_parent():
    m = ovra.Matrix(4, 4, fill=0.0)
    # A one-column view has the parent's columns as room: its append lands in column 1.
    view = m.sub_matrix(0, 0, 4, 1)
    view.append_column([1, 2, 3, 4])
    assert view.shape == (4, 2) and [m[i, 1] for i in range(4)] == [1, 2, 3, 4]
    s = ovra.Symmetric(3, fill=1.0)
    s.sub_matrix(2)[1, 0] = 5
    assert s[0, 1] == 5 and s[1, 0] == 5
    v = ovra.Vector(4)
    v.sub_vector(1, 2)[1] = 8
    assert v[2] == 8
