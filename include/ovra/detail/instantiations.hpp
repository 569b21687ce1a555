// ovra/detail/instantiations.hpp — the published instantiation set, written once.
//
// Each list below calls its argument X once per published instantiation. The headers
// expand them into their `extern template` declarations, the library's sources into the
// explicit instantiations, and the tests into their typed test lists; the package's export
// check reads the X(...) items of this file, and a test compares the README's table with
// them. Changing the published set means changing this file (and the README's table).
//
// Every list is flat (one X(...) per instantiation, nothing computed), so that tools that
// read it as text see exactly what the compiler sees.
#ifndef OVRA_DETAIL_INSTANTIATIONS_HPP
#define OVRA_DETAIL_INSTANTIATIONS_HPP

/// The element types of the dynamic families: `vector_num<T, 8>`, `Ptr<vector_num<T, 8>>`,
/// `dense1D<T, 8>`, `dense2D<T>` and `symmetric_full<T>`. X(T).
#define OVRA_ELEMENT_TYPES(X) \
  X(int)                      \
  X(unsigned int)             \
  X(float)                    \
  X(double)                   \
  X(std::complex<double>)

/// The published `vector_fixed<T, N>`. X(T, N).
#define OVRA_VECTOR_FIXED_SET(X) \
  X(unsigned int, 2)             \
  X(unsigned int, 3)             \
  X(unsigned int, 4)             \
  X(unsigned int, 6)             \
  X(unsigned int, 8)             \
  X(unsigned int, 9)             \
  X(unsigned int, 12)            \
  X(float, 2)                    \
  X(float, 3)                    \
  X(float, 4)                    \
  X(float, 6)                    \
  X(float, 8)                    \
  X(float, 9)                    \
  X(float, 12)                   \
  X(double, 2)                   \
  X(double, 3)                   \
  X(double, 4)                   \
  X(double, 6)                   \
  X(double, 8)                   \
  X(double, 9)                   \
  X(double, 12)

/// The published `matrix_fixed<T, M, N>`. X(T, M, N).
#define OVRA_MATRIX_FIXED_SET(X) \
  X(unsigned int, 2, 2)          \
  X(unsigned int, 2, 3)          \
  X(unsigned int, 3, 1)          \
  X(unsigned int, 3, 2)          \
  X(unsigned int, 3, 3)          \
  X(unsigned int, 3, 4)          \
  X(double, 2, 2)                \
  X(double, 2, 3)                \
  X(double, 3, 1)                \
  X(double, 3, 2)                \
  X(double, 3, 3)                \
  X(double, 3, 4)

/// The published `symmetric_fixed<T, N>`. X(T, N).
#define OVRA_SYMMETRIC_FIXED_SET(X) \
  X(unsigned int, 2)                \
  X(unsigned int, 3)                \
  X(float, 2)                       \
  X(float, 3)                       \
  X(double, 2)                      \
  X(double, 3)

#endif  // OVRA_DETAIL_INSTANTIATIONS_HPP
