// The published instantiations of the fixed-size vectors and matrices. Every member is
// inline; instantiating here gives callers ready-made code for exactly these arguments.
#include "ovra/fixed.hpp"

namespace ovra {

#define OVRA_DETAIL_INSTANTIATE(T, N) template class vector_fixed<T, N>;
OVRA_VECTOR_FIXED_SET(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE
#define OVRA_DETAIL_INSTANTIATE(T, M, N) template class matrix_fixed<T, M, N>;
OVRA_MATRIX_FIXED_SET(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE

}  // namespace ovra
