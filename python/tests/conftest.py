"""Shared fixtures: one container of each family with known contents."""

import numpy
import pytest

import ovra

DTYPES = [numpy.dtype(name).type for name in ovra.DTYPES]  # the published element types


def filled(family, dtype=numpy.float64):
    """A container of `family` whose element k holds k + 1 (in storage order)."""
    if family == "Vector":
        x = ovra.Vector(dtype=dtype)
        x.extend(numpy.arange(1, 7))
    elif family == "Matrix":
        x = ovra.Matrix.from_numpy(numpy.arange(1, 13).reshape(4, 3, order="F"), dtype=dtype)
    else:
        x = ovra.Symmetric(3, dtype=dtype)
        numpy.asarray(x)[:] = numpy.arange(1, 7)
    return x


@pytest.fixture(params=["Vector", "Matrix", "Symmetric"])
def family(request):
    return request.param
