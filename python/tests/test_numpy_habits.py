"""A Vector or Matrix as a NumPy user handles it: slices, ufuncs, attributes, construction."""

import gc
import operator

import numpy
import pytest

import ovra
from conftest import filled
from test_safety import Calls


def matrix():
    return ovra.Matrix.from_numpy(numpy.arange(12.0).reshape(3, 4))


MATRIX_VIEWS = [(1, slice(None)), (slice(None), 2), (slice(1, 3), slice(0, 2)), 0, -1,
                Ellipsis, (Ellipsis, 1), (slice(None, None, -1), slice(None, None, 2)),
                (None, 1)]


@pytest.mark.parametrize("key", MATRIX_VIEWS)
def test_matrix_slices_are_numpy_views_of_the_storage(key):
    m = matrix()
    expected = numpy.asarray(m)[key]
    view = m[key]
    assert type(view) is numpy.ndarray and numpy.array_equal(view, expected)
    assert numpy.shares_memory(view, numpy.asarray(m))
    view[...] = -1  # a write through the view reaches the container
    assert (numpy.asarray(m)[key] == -1).all()


@pytest.mark.parametrize("key", [slice(1, 4), slice(None, None, -2), Ellipsis, slice(-2, None)])
def test_vector_slices_are_numpy_views_of_the_storage(key):
    v = filled("Vector")
    view = v[key]
    assert numpy.array_equal(view, numpy.arange(1.0, 7.0)[key])
    assert numpy.shares_memory(view, numpy.asarray(v))


def test_index_arrays_give_copies_as_numpy_does():
    m, v = matrix(), filled("Vector")
    rows = m[[0, 2]]
    assert rows.tolist() == [[0, 1, 2, 3], [8, 9, 10, 11]]
    assert not numpy.shares_memory(rows, numpy.asarray(m))
    assert m._exports == 0
    assert v[numpy.asarray(v) > 4].tolist() == [5, 6] and v[numpy.array([0, -1])].tolist() == [1, 6]
    assert m[numpy.int64(1), numpy.array(2)] == 6.0  # integer scalars of any kind: an element


def test_a_slice_is_a_live_export_that_keeps_the_storage():
    m = ovra.Matrix(3, 4, fill=1.0)
    row = m[0]
    assert m._exports == 1
    with pytest.raises(BufferError):
        m.append_column([2.0, 2.0, 2.0])  # the storage would move under the row
    del row
    m.append_column([2.0, 2.0, 2.0])
    column = ovra.Matrix(3, 3, fill=5.0)[:, 1]  # the container goes, the storage stays
    gc.collect()
    junk = [ovra.Matrix(3, 3) for _ in range(20)]
    assert column.tolist() == [5.0] * 3
    del junk


def test_slice_assignment_writes_the_storage_with_ovras_conversions():
    m = matrix()
    a = numpy.asarray(m)
    m[1:3, :] = [[0, 1, 2, 3], [4, 5, 6, 7]]
    m[0] = 9  # broadcast
    m[:, -1] = numpy.array([-1, -2, -3], numpy.int32)
    assert a.tolist() == [[9, 9, 9, -1], [0, 1, 2, -2], [4, 5, 6, -3]]
    v = filled("Vector", numpy.int32)
    v[::2] = range(3)
    assert numpy.asarray(v).tolist() == [0, 2, 1, 4, 2, 6]
    for bad in (0.5, [2 ** 40, 0, 0], numpy.ones(3), 1j):  # a fraction, an int out of range
        with pytest.raises(ValueError):
            v[::2] = bad
    assert numpy.asarray(v).tolist() == [0, 2, 1, 4, 2, 6]


def test_subscript_and_value_conversions_run_before_the_storage_is_read():
    # The conversions grow the matrix beyond its room: allowed, since no array of it is
    # alive yet, and the subscript then reads the grown matrix.
    m = ovra.Matrix(2, 2, fill=1.0)
    grow = lambda: m.resize(2, 40, fill=3.0)  # noqa: E731
    assert m[:, Calls(30, grow)].tolist() == [3.0, 3.0]
    m = ovra.Matrix(2, 2, fill=1.0)

    class Grows:
        def __array__(self, dtype=None):
            m.resize(2, 40, fill=3.0)
            return numpy.array([[7.0], [8.0]])

    m[:, slice(Calls(30, lambda: None), None)] = Grows()
    assert m.shape == (2, 40) and numpy.asarray(m)[:, 30:].tolist() == [[7.0] * 10, [8.0] * 10]
    v = ovra.Vector(2)
    v[Calls(0, lambda: v.extend(range(100))):] = 1.0
    assert len(v) == 102 and (numpy.asarray(v) == 1.0).all()


BINARY = [operator.add, operator.sub, operator.mul, operator.truediv, operator.pow,
          operator.floordiv, operator.mod, operator.lt, operator.ge, operator.eq, operator.ne]


@pytest.mark.parametrize("op", BINARY)
@numpy.errstate(all="ignore")
def test_arithmetic_returns_what_numpy_returns_on_the_array(op):
    m = matrix() + 1  # no zeros: division is defined
    for x in (matrix(), filled("Vector")[0:4].copy(), numpy.arange(1.0, 5.0), 2, 0.5):
        for left, right in ((m, x), (x, m)):
            plain = [numpy.asarray(y) if isinstance(y, (ovra.Matrix, ovra.Vector)) else y
                     for y in (left, right)]
            result, expected = op(ovra.Matrix.from_numpy(m) if left is m else left,
                                  right), op(*plain)
            assert type(result) is numpy.ndarray
            # allclose: ndarray's own ** takes a shortcut for some exponents (0.5: sqrt)
            assert numpy.allclose(result, expected, rtol=1e-15, equal_nan=True)


def test_ufuncs_products_and_numpy_functions_return_numpy_arrays():
    m, v = matrix(), ovra.Vector([1.0, 2.0, 3.0, 4.0])
    a = numpy.asarray(m)
    for got, expected in [(numpy.sqrt(m), numpy.sqrt(a)), (m @ v, a @ numpy.asarray(v)),
                          (v @ m.T, numpy.asarray(v) @ a.T), (-m, -a), (abs(1 - m), abs(1 - a)),
                          (numpy.add.reduce(m, axis=1), a.sum(axis=1)),
                          (numpy.concatenate([m, m]), numpy.concatenate([a, a])),
                          (numpy.sum(m), a.sum()), (numpy.mean(m, axis=0), a.mean(axis=0)),
                          (numpy.linalg.norm(v), numpy.linalg.norm(numpy.asarray(v)))]:
        assert isinstance(got, (numpy.ndarray, numpy.generic)) and numpy.allclose(got, expected)
    out = ovra.Matrix(3, 4)
    assert numpy.multiply(m, 2, out=out) is out and out[2, 3] == 22
    del a
    assert m._exports == 0
    assert out._exports == 0


def test_in_place_operators_write_the_storage():
    m = matrix()
    a = numpy.asarray(m)
    same = m
    m += 1
    m *= m
    m[0] -= 1  # a row view, in place
    assert m is same and isinstance(m, ovra.Matrix)
    assert a.tolist() == [[0, 3, 8, 15], [25, 36, 49, 64], [81, 100, 121, 144]]
    v = filled("Vector", numpy.int32)
    v //= 2
    with pytest.raises(TypeError):  # NumPy's same-kind rule: no float into int32 storage
        v += 0.5
    assert numpy.asarray(v).tolist() == [0, 1, 1, 2, 2, 3]


def test_comparisons_are_elementwise_and_containers_unhashable():
    eq = ovra.Matrix(2, 2) == ovra.Matrix(2, 2)
    assert type(eq) is numpy.ndarray and eq.tolist() == [[True, True], [True, True]]
    assert (filled("Vector") != ovra.Vector(6, fill=2.0)).tolist() == [True, False] + [True] * 4
    for x in (ovra.Matrix(2, 2), ovra.Vector(2)):
        with pytest.raises(TypeError):
            hash(x)
    s = ovra.Symmetric(2)
    assert s == s and hash(s) is not None  # a Symmetric's array is its packed entries


REDUCTIONS = ["sum", "prod", "mean", "std", "var", "min", "max", "argmin", "argmax", "any",
              "all", "cumsum", "cumprod"]


@pytest.mark.parametrize("name", REDUCTIONS)
def test_reductions_have_numpys_meaning(name):
    m, v = matrix(), filled("Vector")
    for x in (m, v):
        assert numpy.array_equal(getattr(x, name)(), getattr(numpy.asarray(x), name)())
    assert numpy.array_equal(getattr(m, name)(axis=1), getattr(numpy.asarray(m), name)(axis=1))
    assert numpy.array_equal(getattr(numpy, name)(m, axis=0),
                             getattr(numpy.asarray(m), name)(axis=0))


def test_attributes_have_numpys_meaning():
    m, v = matrix(), filled("Vector")
    a = numpy.asarray(m)
    assert (len(m), m.ndim, m.size, m.shape, m.dtype) == (3, 2, 12, (3, 4), numpy.float64)
    assert (len(v), v.ndim, v.size, v.shape) == (6, 1, 6, (6,))
    assert ovra.Matrix(0, 5).size == 0 and len(ovra.Matrix()) == 0
    rows = list(m)
    assert [r.tolist() for r in rows] == a.tolist() and numpy.shares_memory(rows[1], a)
    assert list(v) == [1, 2, 3, 4, 5, 6] and 5.0 in v and 5.0 in m and 99 not in m
    t = m.T
    assert t.shape == (4, 3) and numpy.shares_memory(t, a) and t.flags.c_contiguous
    t[3, 2] = -5
    assert m[2, 3] == -5 and numpy.shares_memory(v.T, numpy.asarray(v))
    assert m.tolist() == a.tolist() and type(m.tolist()[0][0]) is float
    assert v.tolist() == [1, 2, 3, 4, 5, 6]
    del rows, t, a
    assert m._exports == 0
    assert v._exports == 0


class ArrayOnly:
    """An array-like only through ``__array__``."""

    def __init__(self, values):
        self.values = numpy.asarray(values)

    def __array__(self, dtype=None):
        return self.values if dtype is None else self.values.astype(dtype)


@pytest.mark.parametrize("values, dtype, expected_dtype", [
    (numpy.eye(3), None, numpy.float64),
    ([[1, 2], [3, 4]], None, numpy.float64),  # Python ints: ovra's default float64
    (numpy.arange(6, dtype=numpy.int32).reshape(2, 3), None, numpy.int32),
    (numpy.arange(6, dtype=numpy.int64).reshape(3, 2), None, numpy.float64),
    (numpy.ones((2, 2), numpy.complex64), None, numpy.complex128),
    (numpy.arange(20.0).reshape(4, 5)[::2, 1::2], numpy.float32, numpy.float32),
    (ArrayOnly(numpy.arange(6.0).reshape(2, 3)), None, numpy.float64),
    ([[1, 2], [3, 4]], numpy.uint32, numpy.uint32),
])
def test_matrix_copies_any_array_like_in(values, dtype, expected_dtype):
    m = ovra.Matrix(values, dtype=dtype)
    expected = numpy.asarray(values)
    assert m.dtype == expected_dtype and m.shape == expected.shape and m.ld == expected.shape[0]
    assert numpy.array_equal(numpy.asarray(m), expected)
    assert not numpy.shares_memory(numpy.asarray(m), expected)


def test_vector_copies_any_array_like_in():
    assert ovra.Vector([1, 2, 3]).tolist() == [1.0, 2.0, 3.0]
    assert ovra.Vector(k * k for k in range(4)).tolist() == [0, 1, 4, 9]
    assert ovra.Vector(numpy.arange(3, dtype=numpy.uint32)).dtype == numpy.uint32
    assert ovra.Vector(ArrayOnly([1j, 2])).dtype == numpy.complex128
    empty = ovra.Vector([], dtype=numpy.int32)  # no values: nothing of another kind
    empty.extend([])
    assert empty.shape == (0,)
    m = ovra.Matrix(dtype=numpy.uint32)
    m.extend_columns([[], []])
    assert m.shape == (0, 0)
    src = numpy.arange(10.0)
    v = ovra.Vector(src[::3])
    src[:] = 0
    assert v.tolist() == [0, 3, 6, 9]


@pytest.mark.parametrize("make, error", [
    (lambda: ovra.Matrix([1, 2, 3]), ValueError),  # 1-D
    (lambda: ovra.Matrix(numpy.zeros((2, 2, 2))), ValueError),
    (lambda: ovra.Matrix([[1, 2], [3, 4]], 2), TypeError),
    (lambda: ovra.Matrix(numpy.eye(2), fill=1.0), TypeError),
    (lambda: ovra.Matrix(2.5, 2), TypeError),  # a size must be an integer
    (lambda: ovra.Vector(2.5), TypeError),
    (lambda: ovra.Vector(numpy.eye(2)), ValueError),
    (lambda: ovra.Vector([1.5], dtype=numpy.int32), ValueError),
    (lambda: ovra.Vector([2 ** 40], dtype=numpy.int32), ValueError),
    (lambda: ovra.Matrix([[-1]], dtype=numpy.uint32), ValueError),
    (lambda: ovra.Matrix(numpy.ones((2, 2), complex), dtype=numpy.float64), ValueError),
    (lambda: ovra.Vector(["a"]), ValueError),
    (lambda: ovra.Vector.from_numpy(numpy.arange(3)), ValueError),  # int64: say dtype=
    (lambda: ovra.Symmetric.from_numpy(numpy.ones((2, 3))), ValueError),
])
def test_construction_refusals(make, error):
    with pytest.raises(error):
        make()


def test_every_class_has_from_numpy():
    a = numpy.arange(9.0).reshape(3, 3)
    v = ovra.Vector.from_numpy(a[1], dtype=numpy.float32)
    assert v.dtype == numpy.float32 and v.tolist() == [3, 4, 5]
    s = ovra.Symmetric.from_numpy(a)  # the upper triangle, as LAPACK's packed routines read it
    assert s.to_dense().tolist() == [[0, 1, 2], [1, 4, 5], [2, 5, 8]]
    assert numpy.asarray(s).tolist() == [0, 1, 4, 2, 5, 8]
    # Each family's from_numpy is on its objects too, as the stubs declare.
    for x, family in ((ovra.Matrix(2, 2, dtype=numpy.int32), ovra.Matrix), (v, ovra.Vector),
                      (s, ovra.Symmetric)):
        y = x.from_numpy(a.astype(numpy.int32)[0] if family is ovra.Vector else a)
        assert isinstance(y, family) and y.dtype == (numpy.int32 if family is ovra.Vector
                                                     else numpy.float64)


C_ORDER_CASES = [
    ("onto an empty matrix", lambda: ovra.Matrix(), numpy.arange(12.0).reshape(3, 4)),
    ("onto columns, growing", lambda: ovra.Matrix(3, 5, fill=-1.0), numpy.arange(21.0).reshape(3, 7)),
    ("within the room", lambda: reserved(3, 2, 20), numpy.arange(9.0).reshape(3, 3)),
    ("one row", lambda: ovra.Matrix(1, 2, fill=-1.0), numpy.arange(5.0).reshape(1, 5)),
    ("int32", lambda: ovra.Matrix(2, 1, dtype=numpy.int32),
     numpy.arange(6, dtype=numpy.int32).reshape(2, 3)),
    ("complex128", lambda: ovra.Matrix(5, 2, dtype=numpy.complex128),
     (numpy.arange(45) * (1 - 1j)).reshape(5, 9)),
    ("large, through cache-sized blocks", lambda: ovra.Matrix(300, 1),
     numpy.arange(300.0 * 517).reshape(300, 517)),
]


def reserved(rows, cols, room):
    m = ovra.Matrix(rows, cols, fill=-1.0)
    m.reserve_columns(room)
    return m


@pytest.mark.parametrize("name, make, block", C_ORDER_CASES, ids=[c[0] for c in C_ORDER_CASES])
def test_c_order_extend_columns_appends_as_fortran_order_does(name, make, block):
    c, f = make(), make()
    c.extend_columns(numpy.ascontiguousarray(block))
    f.extend_columns(numpy.asfortranarray(block))
    assert numpy.array_equal(numpy.asarray(c), numpy.asarray(f))
    assert (c.shape, c.ld, c.cols_capacity) == (f.shape, f.ld, f.cols_capacity)
    assert numpy.array_equal(numpy.asarray(c)[:, -block.shape[1]:], block)
    copy = ovra.Matrix(numpy.ascontiguousarray(block))
    assert numpy.array_equal(numpy.asarray(copy), block) and copy.ld == block.shape[0]


def test_c_order_columns_from_the_matrixs_own_room_are_read_first():
    p = ovra.Matrix.from_numpy(numpy.arange(18.0).reshape(3, 6))
    q = p.sub_matrix(0, 0, 1, 2)  # one row: p's elements 2 to 17 are q's room
    twin = numpy.asarray(p).T.ravel()[1:4].reshape(1, 3)  # C-ordered, over q's room
    assert numpy.shares_memory(twin, numpy.asarray(p)) and twin.flags.c_contiguous
    expected = twin.copy()
    q.extend_columns(twin)  # written where it lies: read whole first
    assert numpy.asarray(q).tolist() == [[0.0, 1.0] + expected[0].tolist()]


@pytest.mark.parametrize("grow", [
    lambda x: x.extend(ArrayOnly([1.0, 2.0])),
    lambda x: x.append_column(ArrayOnly([1.0, 2.0])),
    lambda x: x.extend_columns(ArrayOnly([[1.0, 3.0], [2.0, 4.0]])),
    lambda x: x.extend_columns([ArrayOnly([1.0, 2.0]), ArrayOnly([3.0, 4.0])]),
])
def test_array_likes_through_array_only_are_taken_by_every_growth(grow):
    x = ovra.Vector() if grow.__code__.co_names[0] == "extend" else ovra.Matrix(2, 0)
    grow(x)
    values = numpy.asarray(x)
    assert values.ravel(order="F").tolist()[:2] == [1.0, 2.0]


def test_reserve_makes_room_that_growth_uses_while_arrays_are_alive():
    v = ovra.Vector(3)
    v.reserve(100)
    a = numpy.asarray(v)
    v.extend(range(97))  # within the room
    assert len(v) == 100 and numpy.shares_memory(a, numpy.asarray(v))
    with pytest.raises(BufferError):
        v.reserve(1000)  # would move the storage a reads
    m = ovra.Matrix()
    m.reserve_columns(50, rows=4)
    b = numpy.asarray(m)
    for j in range(50):
        m.append_column(numpy.full(4, j))
    assert m.shape == (4, 50) and m.cols_capacity == 50
    with pytest.raises(BufferError):
        m.reserve_columns(51)
    del a, b
    m.reserve_columns(51)
    assert m.cols_capacity == 51 and m[3, 49] == 49
    for bad in (lambda: ovra.Matrix().reserve_columns(4), lambda: m.reserve_columns(60, rows=5),
                lambda: v.reserve(-1)):
        with pytest.raises(ValueError):
            bad()


def test_version_and_public_names():
    import pathlib
    import re
    config = pathlib.Path(__file__).resolve().parents[2] / "include" / "ovra" / "config.hpp"
    if config.exists():
        parts = [re.search(rf"#define OVRA_VERSION_{p} (\d+)", config.read_text()).group(1)
                 for p in ("MAJOR", "MINOR", "PATCH")]
        assert ovra.__version__ == ".".join(parts)
    assert re.fullmatch(r"\d+\.\d+\.\d+", ovra.__version__)
    public = [name for name in dir(ovra) if not name.startswith("_")]
    assert public == sorted(ovra.__all__)
