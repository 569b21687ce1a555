"""Nothing dangles: growth refused while an export of the buffer lives, through any handle."""

import gc

import numpy
import pytest

import ovra
from conftest import filled


def vector_case():
    v = ovra.Vector(6, fill=1.0)
    return v, v.sub_vector(2, 2)


def matrix_case():
    m = ovra.Matrix(3, 2, fill=1.0)
    return m, m.sub_matrix(0, 1, 3, 1)


def symmetric_case():
    s = ovra.Symmetric(3, fill=1.0)
    return s, s.sub_matrix(2)


GROWTHS = [
    (vector_case, lambda v: v.append(2.0)),
    (vector_case, lambda v: v.extend([2.0, 3.0])),
    (matrix_case, lambda m: m.append_column([2, 2, 2])),
    (matrix_case, lambda m: m.resize(4, 2)),
    (matrix_case, lambda m: m.resize(3, 5)),
    (symmetric_case, lambda s: s.resize(4)),
]


@pytest.mark.parametrize("case, grow", GROWTHS)
@pytest.mark.parametrize("export", [numpy.asarray, memoryview])
@pytest.mark.parametrize("through", ["same handle", "other handle"])
def test_growth_is_refused_while_any_handle_of_the_buffer_is_exported(case, grow, export, through):
    x, other = case()
    exported_handle = x if through == "same handle" else other
    exported = export(exported_handle)
    before = numpy.asarray(x).copy()
    with pytest.raises(BufferError):
        grow(x)
    # Unchanged by the refusal, and the export still shows the handle's elements.
    assert numpy.array_equal(numpy.asarray(x), before)
    assert numpy.array_equal(numpy.asarray(exported), numpy.asarray(exported_handle))
    del exported
    gc.collect()
    grow(x)  # released: the same operation now succeeds
    assert x._exports == 0 and ovra._live_exports() == 0


def test_a_growth_through_a_view_would_have_replaced_the_exported_storage():
    # What the rule prevents: v's storage is replaced by a growth through w, so an array of
    # v taken before would read freed memory.
    v = ovra.Vector(2, fill=1.0)
    w = v.sub_vector(0, 2)
    a = numpy.asarray(v)
    with pytest.raises(BufferError):
        for _ in range(100):
            w.append(5.0)
    assert len(w) == 2 and a.tolist() == [1.0, 1.0]
    del a
    for _ in range(100):
        w.append(5.0)
    assert len(w) == 102 and v[0] == 1.0


def test_operations_within_the_storage_are_allowed_during_an_export():
    m = ovra.Matrix(4, 3, fill=1.0)
    a = numpy.asarray(m)
    m.resize(2, 2)  # in place: within the leading dimension and the columns held
    m.resize(4, 3, fill=0.0)
    assert m.ld == 4 and numpy.shares_memory(a, numpy.asarray(m))
    m[0, 0] = 5
    assert a[0, 0] == 5
    s = ovra.Symmetric(3, fill=1.0)
    b = numpy.asarray(s)
    s.resize(2)
    s.resize(3, fill=2.0)
    assert s[2, 2] == 2 and b[5] == 2
    m.copy(), s.copy(), m.sub_matrix(0, 0, 1, 1), s.sub_matrix(1)


def test_append_column_is_amortised():
    m = ovra.Matrix()
    capacities = set()
    for j in range(100):
        m.append_column(numpy.full(5, j, dtype=float))
        capacities.add(m.cols_capacity)
    assert m.shape == (5, 100) and m.ld == 5
    assert sorted(capacities) == [4, 8, 16, 32, 64, 128]
    assert numpy.array_equal(numpy.asarray(m), numpy.tile(numpy.arange(100.0), (5, 1)))
    # Columns as any array-like of rows values: lists, (rows, 1) arrays, other dtypes.
    m.append_column(list(range(5)))
    m.append_column(numpy.arange(5, dtype=numpy.int32).reshape(5, 1))
    m.append_column(range(5))
    assert numpy.asarray(m)[:, -3:].T.tolist() == [[0, 1, 2, 3, 4]] * 3


def test_vector_growth_keeps_its_elements():
    v = ovra.Vector(dtype=numpy.int32)
    for k in range(1000):
        v.append(k)
    v.extend(numpy.arange(1000, 1500))
    v.extend(k for k in range(1500, 1600))
    v.extend(v)  # its own values as they were
    assert numpy.asarray(v).tolist() == list(range(1600)) * 2


@pytest.mark.parametrize("family", ["Vector", "Matrix", "Symmetric"])
def test_no_leak_over_many_appends_and_exports(family):
    def round_trip():
        x = filled(family)
        for _ in range(20):
            a = numpy.asarray(x)
            assert x._exports == 1
            del a
            if family == "Vector":
                x.extend(numpy.ones(50))
                x.extend(float(k) for k in range(50))  # the converted path
            elif family == "Matrix":
                x.append_column(numpy.ones(4))
            else:
                x.resize(x.n + 1)
        view = numpy.asarray(x.sub_matrix(0, 0, 2, 2) if family == "Matrix" else x)
        assert x._owners == 2  # the handle and the live export
        del view
        assert x._owners == 1
        x.copy()

    def rss_kib():
        with open("/proc/self/statm") as f:
            return int(f.read().split()[1]) * 4

    for _ in range(200):
        round_trip()
    before = rss_kib()
    for _ in range(2000):
        round_trip()
    assert ovra._live_exports() == 0
    # Each round allocates some 100 KiB of storage: a leak of any of it would show in MiB.
    assert rss_kib() - before < 4096


def test_growth_within_the_room_proceeds_while_arrays_are_alive():
    m = ovra.Matrix(3, 0)
    for _ in range(5):
        m.append_column([1.0, 2.0, 3.0])
    assert m.cols_capacity == 8
    a, b = numpy.asarray(m), memoryview(m)
    m.append_column([4.0, 5.0, 6.0])  # 6 of 8 columns: in place
    m.extend_columns(numpy.zeros((3, 2)))  # exactly the room
    m.resize(2, 8)  # shrinks proceed
    m.resize(3, 8)
    assert numpy.shares_memory(a, numpy.asarray(m)) and m.shape == (3, 8)
    with pytest.raises(BufferError, match="2 arrays or memoryviews"):
        m.append_column([0.0, 0.0, 0.0])  # a ninth column needs new storage
    assert m.shape == (3, 8) and numpy.asarray(m)[0, 5] == 4.0
    del b
    with pytest.raises(BufferError, match="1 array or memoryview"):
        m.resize(3, 9)

    v = ovra.Vector(2, fill=1.0)
    v.append(2.0)  # the room doubles
    w = numpy.asarray(v)
    v.append(3.0)  # the fourth element fits the room
    with pytest.raises(BufferError):
        v.extend([4.0])
    s = ovra.Symmetric(3)
    s.resize(1)
    t = numpy.asarray(s)
    s.resize(3, fill=1.0)  # back to the room the buffer has
    with pytest.raises(BufferError):
        s.resize(4)
    assert len(w) == 3 and len(t) == 1 and s.n == 3


def test_extend_columns_appends_many_columns_with_one_growth():
    m = ovra.Matrix.from_numpy(numpy.ones((3, 1)))
    block = numpy.arange(12.0).reshape(3, 4)
    m.extend_columns(block)  # a 2-D array: its columns
    m.extend_columns([numpy.full(3, 7.0), [8, 8, 8], range(3)])  # any columns
    expected = numpy.hstack([numpy.ones((3, 1)), block, numpy.full((3, 1), 7.0),
                             numpy.full((3, 1), 8.0), numpy.arange(3.0).reshape(3, 1)])
    assert numpy.array_equal(numpy.asarray(m), expected)
    # Columns of its own buffer, in place: also where they are the very columns written.
    p = m.copy()
    q = p.sub_matrix(0, 0, 3, 2)
    q.extend_columns(numpy.asarray(p)[:, 2:4])
    q.extend_columns(numpy.asarray(p)[:, 0:1])
    assert numpy.array_equal(numpy.asarray(q), expected[:, [0, 1, 2, 3, 0]])
    empty = ovra.Matrix(dtype=numpy.int32)
    empty.extend_columns(numpy.arange(6, dtype=numpy.int32).reshape(2, 3))
    empty.extend_columns([])
    assert empty.shape == (2, 3) and empty[1, 2] == 5
    for bad in ([[1, 2]], numpy.zeros((2, 2)), [[1, 2, 3], [1, 2]]):
        with pytest.raises(ValueError):
            m.extend_columns(bad)
    assert m.shape == (3, 8)
