"""Element types, bad input, and storage that cannot be had."""

import os
import subprocess
import sys
import textwrap

import numpy
import pytest

import ovra
from conftest import DTYPES, filled

VALUES = {numpy.float64: 0.5, numpy.float32: 0.5, numpy.int32: -7, numpy.uint32: 4000000000,
          numpy.complex128: 1 - 2j}


@pytest.mark.parametrize("dtype", DTYPES)
def test_every_dtype_stores_its_values(dtype):
    value = VALUES[dtype]
    v = ovra.Vector(2, fill=value, dtype=dtype)
    m = ovra.Matrix(2, 3, fill=value, dtype=dtype)
    s = ovra.Symmetric(2, fill=value, dtype=dtype)
    for x in (v, m, s):
        assert isinstance(x, (ovra.Vector, ovra.Matrix, ovra.Symmetric)) and x.dtype == dtype
        assert numpy.asarray(x).dtype == dtype and (numpy.asarray(x) == value).all()
    v.append(value)
    m.append_column(numpy.full(2, value, dtype=dtype))
    s.resize(3, fill=value)
    assert v[2] == value and m[1, 3] == value and s[2, 0] == value
    assert s.to_dense().dtype == dtype and ovra.Matrix.from_numpy(numpy.asarray(m)).dtype == dtype
    # Defaults: float64 and zeros.
    assert ovra.Vector(3).dtype == numpy.float64 and numpy.asarray(ovra.Matrix(2, 2)).tolist() == [[0, 0], [0, 0]]


@pytest.mark.parametrize("make", [
    lambda: ovra.Vector(dtype=numpy.int64),
    lambda: ovra.Matrix(dtype="U3"),
    lambda: ovra.Symmetric(dtype="not a dtype"),
    lambda: ovra.Matrix.from_numpy(numpy.zeros((2, 2), numpy.int16)),
    lambda: ovra.Matrix.from_numpy(numpy.zeros(3)),  # 1-D
    lambda: ovra.Matrix.from_numpy(numpy.zeros((2, 2), complex), dtype=numpy.float64),
    lambda: ovra.Vector(-1),
    lambda: ovra.Matrix(2, -3),
    lambda: filled("Matrix").append_column([1, 2, 3]),  # 4 rows
    lambda: filled("Matrix").append_column(numpy.ones((4, 2))),
    lambda: filled("Matrix", numpy.int32).append_column(numpy.full(4, 0.5)),
    lambda: filled("Vector", numpy.int32).append(1.5),
    lambda: filled("Vector", numpy.uint32).append(-1),
    lambda: filled("Vector", numpy.int32).append(2 ** 31),
    lambda: filled("Vector").append(1j),
    lambda: filled("Vector").append(numpy.complex128(1j)),
    lambda: filled("Vector", numpy.int32).__setitem__(0, numpy.float64(2.0)),
    lambda: filled("Vector").extend(["a", "b"]),
    lambda: filled("Vector", numpy.float32).extend([1j]),
    lambda: filled("Matrix").__setitem__((0, 0), "x"),
])
def test_wrong_shape_or_dtype_is_a_value_error(make):
    with pytest.raises(ValueError):
        make()


@pytest.mark.parametrize("family, bad", [
    ("Vector", lambda v: v[6]), ("Vector", lambda v: v[-7]), ("Vector", lambda v: v["0"]),
    ("Vector", lambda v: v.__setitem__(6, 1.0)), ("Vector", lambda v: v.sub_vector(4, 3)),
    ("Vector", lambda v: v.sub_vector(-1, 1)), ("Vector", lambda v: v[2 ** 70]),
    ("Vector", lambda v: v.sub_vector(2 ** 62, 2 ** 62)),
    ("Matrix", lambda m: m[4, 0]), ("Matrix", lambda m: m[0, 3]), ("Matrix", lambda m: m[4]),
    ("Matrix", lambda m: m[:, 3]), ("Matrix", lambda m: m.__setitem__((slice(None), 3), 1.0)),
    ("Vector", lambda v: v[[0, 6]]),
    ("Matrix", lambda m: m[0, 0, 0]), ("Matrix", lambda m: m.__setitem__((0, -4), 1.0)),
    ("Matrix", lambda m: m.sub_matrix(2, 0, 3, 1)), ("Matrix", lambda m: m.sub_matrix(0, 1, 1, 3)),
    ("Matrix", lambda m: m.sub_matrix(0, -1, 1, 1)),
    ("Symmetric", lambda s: s[3, 0]), ("Symmetric", lambda s: s[0, 3]),
    ("Symmetric", lambda s: s.sub_matrix(4)),
])
def test_bad_indices_and_view_bounds_are_index_errors(family, bad):
    x = filled(family)
    before = numpy.asarray(x).copy()
    with pytest.raises(IndexError):
        bad(x)
    assert numpy.array_equal(numpy.asarray(x), before)
    # Negative indices count from the end.
    assert filled("Vector")[-1] == 6 and filled("Matrix")[-1, -1] == 12


def test_a_symmetric_does_not_iterate():
    assert list(filled("Vector")) == [1, 2, 3, 4, 5, 6]
    assert len(list(filled("Matrix"))) == 4  # rows, as NumPy iterates
    with pytest.raises(TypeError):  # pairs index it: no silent empty iteration
        iter(filled("Symmetric"))


def test_shapes_beyond_ovra_sizes_change_nothing():
    # Element counts beyond 32 bits, or a packed dimension beyond 65535, are refused before
    # the library is asked (constructors: see test_safety).
    m, s = filled("Matrix"), filled("Symmetric")
    with pytest.raises(ValueError):
        m.resize(100000, 100000)
    with pytest.raises(ValueError):
        s.resize(65536)
    assert m.shape == (4, 3) and numpy.asarray(m).ravel(order="F").tolist() == list(range(1, 13))
    assert s.n == 3 and numpy.asarray(s).tolist() == list(range(1, 7))


FAILING_HEAP_SCRIPT = textwrap.dedent("""
    import ctypes, numpy, ovra
    heap = ctypes.CDLL(None)
    heap.ovra_test_refuse_from.argtypes = [ctypes.c_size_t]

    def refused(grow, x):
        before = numpy.asarray(x).copy()
        heap.ovra_test_refuse_from(1 << 20)  # every request of 1 MiB or more fails
        try:
            grow()
        except MemoryError:
            pass
        else:
            raise AssertionError("no MemoryError")
        finally:
            heap.ovra_test_refuse_from(0)
        assert numpy.array_equal(numpy.asarray(x), before), "changed by a failed growth"
        grow()  # the heap gives again: the same call succeeds

    m = ovra.Matrix()
    for j in range(4):
        m.append_column(numpy.full(100000, j, float))  # 4 columns of 800 kB: full
    refused(lambda: m.append_column(numpy.ones(100000)), m)
    assert m.shape == (100000, 5) and m.cols_capacity == 8
    refused(lambda: m.resize(100000, 9), m)

    v = ovra.Vector(200000)
    refused(lambda: v.append(1.0), v)
    more = numpy.ones(300000)  # beyond the room the append left
    refused(lambda: v.extend(more), v)
    s = ovra.Symmetric(500)
    refused(lambda: s.resize(600), s)
    assert s.n == 600
    refused(lambda: m.copy(), m)
    square = numpy.ones((1000, 1000), order="F")  # taken before the heap is armed
    heap.ovra_test_refuse_from(1 << 20)
    for make in (lambda: ovra.Matrix(1000, 1000), lambda: ovra.Vector(10 ** 6),
                 lambda: ovra.Symmetric(1000), lambda: ovra.Matrix.from_numpy(square)):
        try:
            make()
        except MemoryError:
            pass
        else:
            raise AssertionError("no MemoryError")
    heap.ovra_test_refuse_from(0)
    assert heap.ovra_test_refused() >= 11
    print("ok")
""")


def test_storage_refused_by_the_heap_is_a_memory_error_and_changes_nothing():
    heap = os.environ.get("OVRA_FAILING_MALLOC")
    if not heap:
        pytest.skip("run through CTest, which builds the failing heap")
    env = dict(os.environ, LD_PRELOAD=heap)
    result = subprocess.run([sys.executable, "-c", FAILING_HEAP_SCRIPT], env=env,
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0 and result.stdout.strip() == "ok", result.stderr


HUGE_CALLS = [
    (lambda h: ovra.Vector(h), ValueError),
    (lambda h: ovra.Matrix(h, 2), ValueError),
    (lambda h: ovra.Matrix(2, h), ValueError),
    (lambda h: filled("Matrix").resize(h, 1), ValueError),
    (lambda h: filled("Matrix").resize(1, h), ValueError),
    (lambda h: ovra.Symmetric(h), ValueError),
    (lambda h: filled("Symmetric").resize(h), ValueError),
    (lambda h: filled("Vector").reserve(h), ValueError),
    (lambda h: filled("Matrix").reserve_columns(h), ValueError),
    (lambda h: ovra.Matrix().reserve_columns(4, rows=h), ValueError),
    (lambda h: filled("Vector").sub_vector(h, 1), IndexError),
    (lambda h: filled("Vector").sub_vector(0, h), IndexError),
    (lambda h: filled("Matrix").sub_matrix(h, 0, 1, 1), IndexError),
    (lambda h: filled("Matrix").sub_matrix(0, 0, 1, h), IndexError),
    (lambda h: filled("Symmetric").sub_matrix(h), IndexError),
]


@pytest.mark.parametrize("huge", [2 ** 63, 2 ** 100, -2 ** 63 - 1])
@pytest.mark.parametrize("call, error", HUGE_CALLS)
def test_integers_beyond_64_bits_are_refused_as_other_sizes_and_bounds_are(call, error, huge):
    with pytest.raises(error):
        call(huge)


def test_empty_python_values_fit_every_dtype():
    for dtype in DTYPES:
        v = ovra.Vector(2, dtype=dtype)
        v.extend([])  # NumPy's float64 of an empty list is no value of another kind
        m = ovra.Matrix(dtype=dtype)
        m.extend_columns([[], []])
        assert len(v) == 2 and m.shape == (0, 0)
