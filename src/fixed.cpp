// The published instantiations of the fixed-size vectors and matrices. Every member is
// inline; instantiating here gives callers ready-made code for exactly these arguments.
#include "ovra/fixed.hpp"

namespace ovra {

// Forces the compiler to generate the non-template members of each listed vector and matrix type,
// whether or not anything calls them. A member that does not compile for one of these arguments
// therefore stops the build here. The program may explicitly instantiate each argument list only
// once, so a repeated line is an error.
template class vector_fixed<unsigned int, 2>;
template class vector_fixed<unsigned int, 3>;
template class vector_fixed<unsigned int, 4>;
template class vector_fixed<unsigned int, 6>;
template class vector_fixed<unsigned int, 8>;
template class vector_fixed<unsigned int, 9>;
template class vector_fixed<unsigned int, 12>;
template class vector_fixed<float, 2>;
template class vector_fixed<float, 3>;
template class vector_fixed<float, 4>;
template class vector_fixed<float, 6>;
template class vector_fixed<float, 8>;
template class vector_fixed<float, 9>;
template class vector_fixed<float, 12>;
template class vector_fixed<double, 2>;
template class vector_fixed<double, 3>;
template class vector_fixed<double, 4>;
template class vector_fixed<double, 6>;
template class vector_fixed<double, 8>;
template class vector_fixed<double, 9>;
template class vector_fixed<double, 12>;

// The element counts of these shapes, 4, 6, 3, 6, 9 and 12, are all vector lengths instantiated
// above for the same element type.
template class matrix_fixed<unsigned int, 2, 2>;
template class matrix_fixed<unsigned int, 2, 3>;
template class matrix_fixed<unsigned int, 3, 1>;
template class matrix_fixed<unsigned int, 3, 2>;
template class matrix_fixed<unsigned int, 3, 3>;
template class matrix_fixed<unsigned int, 3, 4>;
// Same six shapes as for unsigned int; float has vectors above but no matrix here.
template class matrix_fixed<double, 2, 2>;
template class matrix_fixed<double, 2, 3>;
template class matrix_fixed<double, 3, 1>;
template class matrix_fixed<double, 3, 2>;
template class matrix_fixed<double, 3, 3>;
template class matrix_fixed<double, 3, 4>;

}  // namespace ovra
