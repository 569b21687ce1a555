// Uses of types and sizes outside the published set, one per macro: each must stop the
// build at the class template's static_assert (tests/checked/CMakeLists.txt runs them).
#include "ovra/ovra.hpp"

#if defined(OVRA_UNSUPPORTED_dense1D_long_double)
ovra::dense1D<long double> v(3);
#elif defined(OVRA_UNSUPPORTED_dense1D_alignment)
ovra::dense1D<double, 16> v(3);
#elif defined(OVRA_UNSUPPORTED_dense2D_long)
ovra::dense2D<long> a(2, 2);
#elif defined(OVRA_UNSUPPORTED_symmetric_full_short)
ovra::symmetric_full<short> s(2);
#elif defined(OVRA_UNSUPPORTED_vector_fixed_5)
ovra::vector_fixed<double, 5> f(1.0);
#elif defined(OVRA_UNSUPPORTED_vector_fixed_int)
ovra::vector_fixed<int, 3> f(1);
#elif defined(OVRA_UNSUPPORTED_matrix_fixed_float)
ovra::matrix_fixed<float, 2, 2> f(1.0f);
#elif defined(OVRA_UNSUPPORTED_matrix_fixed_4x4)
ovra::matrix_fixed<double, 4, 4> f(1.0);
#elif defined(OVRA_UNSUPPORTED_symmetric_fixed_4)
ovra::symmetric_fixed<double, 4> f(1.0);
#endif
