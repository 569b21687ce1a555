"""Plain Python code cannot reach freed or foreign memory, nor store a value it did not give.

Conversions the caller defines (``__index__``, ``__float__``) run before the container's
storage, shape or bounds are read; arrays that keep only the object still count as exports;
shapes beyond ovra's 32-bit sizes and integers beyond the element type are refused.
"""

import gc

import numpy
import pytest

import ovra


class Calls:
    """An index or value whose conversion first calls `action` (which changes a container)."""

    def __init__(self, value, action):
        self.value, self.action = value, action

    def __index__(self):
        self.action()
        return self.value

    def __float__(self):
        self.action()
        return float(self.value)


def append_many(v):
    return lambda: [v.append(-1.0) for _ in range(4096)]


@pytest.mark.parametrize("make, grow", [
    (lambda: ovra.Vector(4, fill=7.0), lambda v: append_many(v)()),
    (lambda: ovra.Matrix(4, 1, fill=7.0), lambda m: m.append_column([-1.0] * 4)),
    (lambda: ovra.Symmetric(2, fill=7.0), lambda s: s.resize(64)),
])
def test_an_array_that_keeps_only_the_object_still_counts_as_an_export(make, grow):
    x = make()
    a = numpy.frombuffer(x)  # NumPy keeps x (or a memoryview of it), not the export
    assert x._exports == 1
    with pytest.raises(BufferError):
        grow(x)
    assert (a == 7.0).all()
    a[0] = 1.0  # still the container's storage
    assert numpy.asarray(x).ravel(order="F")[0] == 1.0
    del a
    gc.collect()
    grow(x)
    assert x._exports == 0


def test_vector_index_conversions_finish_before_the_storage_is_read():
    v = ovra.Vector(4, fill=7.0)
    v[Calls(0, append_many(v))] = 42.0  # the growth replaces the storage first
    assert len(v) == 4 + 4096 and v[0] == 42.0
    w = ovra.Vector(4, fill=7.0)
    assert w[Calls(1, append_many(w))] == 7.0 and len(w) == 4 + 4096
    # Bounds as they are once the index is known.
    assert w[Calls(4099, append_many(w))] == -1.0


@pytest.mark.parametrize("family, key", [
    ("Matrix", lambda x, act: (3, Calls(3, act))),
    ("Matrix", lambda x, act: (Calls(3, act), 3)),
    ("Symmetric", lambda x, act: (Calls(3, act), 0)),
    ("Symmetric", lambda x, act: (0, Calls(3, act))),
])
def test_matrix_index_conversions_finish_before_the_shape_is_read(family, key):
    if family == "Matrix":
        x = ovra.Matrix(4, 4, fill=1.0)
        shrink = lambda: x.resize(5, 1)  # a new buffer of 5 elements
    else:
        x = ovra.Symmetric(4, fill=1.0)
        shrink = lambda: x.resize(2)
    with pytest.raises(IndexError):
        x[key(x, shrink)]
    x.resize(4, 4, fill=1.0) if family == "Matrix" else x.resize(4, fill=1.0)
    with pytest.raises(IndexError):
        x[key(x, shrink)] = 5.0
    assert not (numpy.asarray(x) == 5.0).any()


def test_value_conversions_finish_before_the_shape_is_read():
    m = ovra.Matrix(4, 4, fill=1.0)
    with pytest.raises(IndexError):
        m[3, 3] = Calls(9.0, lambda: m.resize(5, 1))
    assert m.shape == (5, 1) and (numpy.asarray(m)[:4] == 1.0).all()
    s = ovra.Symmetric(2, fill=1.0)
    s[1, 1] = Calls(9.0, lambda: s.resize(64, fill=0.0))
    assert s.n == 64 and s[1, 1] == 9.0 and s[0, 1] == 1.0
    v = ovra.Vector(2, fill=1.0)
    v.append(Calls(9.0, append_many(v)))
    assert len(v) == 2 + 4096 + 1 and v[-1] == 9.0

    def growing(x):  # an iterable whose iteration grows the container it extends
        for k in range(3):
            append_many(x)()
            yield float(k)

    w = ovra.Vector(1, fill=1.0)
    w.extend(growing(w))
    assert len(w) == 1 + 3 * 4096 + 3 and numpy.asarray(w)[-3:].tolist() == [0.0, 1.0, 2.0]
    m = ovra.Matrix(2, 1, fill=1.0)
    m.extend_columns([Calls(5.0, lambda: m.resize(2, 9)), 5.0] for _ in range(2))
    assert m.shape == (2, 11) and numpy.asarray(m)[:, 9:].tolist() == [[5.0, 5.0]] * 2


@pytest.mark.parametrize("make", [
    lambda: ovra.Matrix(70000, 70000),
    lambda: ovra.Matrix(2 ** 32, 1),
    lambda: ovra.Vector(2 ** 32),
    lambda: ovra.Symmetric(65536),
    lambda: ovra.Matrix(4, 4).resize(100000, 100000),
    lambda: ovra.Symmetric(3).resize(70000),
])
def test_shapes_beyond_ovra_sizes_are_value_errors(make):
    with pytest.raises(ValueError, match="32-bit|65535"):
        make()


def test_from_numpy_beyond_ovra_sizes_is_a_value_error(tmp_path):
    # 2^32 + 65536 elements of a sparse file: nothing is read before the shape is refused.
    big = numpy.memmap(tmp_path / "big", dtype=numpy.int32, mode="w+", shape=(65536, 65537),
                       order="F")
    with pytest.raises(ValueError, match="32-bit"):
        ovra.Matrix.from_numpy(big)


INTEGERS_OUT_OF_RANGE = [
    (numpy.int32, lambda x: x.extend([2 ** 40, -2 ** 40 + 5])),
    (numpy.uint32, lambda x: x.extend([-1])),
    (numpy.int32, lambda x: x.extend(k for k in [1, 2 ** 31])),
    (numpy.int32, lambda x: x.extend([1, 2 ** 70])),
    (numpy.int32, lambda x: x.append(2 ** 31)),
    (numpy.uint32, lambda x: x.__setitem__(0, 2 ** 32)),
]


@pytest.mark.parametrize("dtype, put", INTEGERS_OUT_OF_RANGE)
def test_python_ints_beyond_the_type_are_refused_wherever_they_enter(dtype, put):
    v = ovra.Vector(2, fill=3, dtype=dtype)
    with pytest.raises(ValueError, match="cannot store"):
        put(v)
    assert numpy.asarray(v).tolist() == [3, 3]


@pytest.mark.parametrize("column", [[2 ** 33, 1], [-1, 2 ** 31]])
def test_append_column_refuses_python_ints_beyond_the_type(column):
    m = ovra.Matrix(2, 1, fill=3, dtype=numpy.int32)
    with pytest.raises(ValueError, match="cannot store"):
        m.append_column(column)
    assert m.shape == (2, 1) and numpy.asarray(m).tolist() == [[3], [3]]
