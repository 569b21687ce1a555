// The C-order <-> column-major transpose, one cache-blocked kernel for every element type.
#include "ovra/detail/transpose.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace ovra {
namespace detail {

namespace {

// One side × side square: b[j + i * ldb] = a[i + j * lda], with fixed trip counts that the
// compiler unrolls.
template <std::size_t side, class E>
inline void full_square(E const* a, std::size_t lda, E* b, std::size_t ldb) noexcept {
  for (std::size_t i = 0; i < side; ++i)
    for (std::size_t j = 0; j < side; ++j) b[j + i * ldb] = a[i + j * lda];
}
#if defined(__SSE2__)
// The 8 × 8 square of doubles in 2 × 2 transposes of SSE2 registers (every x86-64 has
// them): a pair of one column of `a` and the pair beside it in the next column become pairs
// of two columns of `b`. Moves and unpacks only: the bits go through unchanged.
template <>
inline void full_square<8, double>(double const* a, std::size_t lda, double* b,
                                   std::size_t ldb) noexcept {
  for (std::size_t i = 0; i < 8; i += 2)
    for (std::size_t j = 0; j < 8; j += 2) {
      __m128d const c0 = _mm_loadu_pd(a + i + j * lda);        // a(i, j), a(i + 1, j)
      __m128d const c1 = _mm_loadu_pd(a + i + (j + 1) * lda);  // a(i, j + 1), a(i + 1, j + 1)
      _mm_storeu_pd(b + j + i * ldb, _mm_unpacklo_pd(c0, c1));
      _mm_storeu_pd(b + j + (i + 1) * ldb, _mm_unpackhi_pd(c0, c1));
    }
}
#endif

// The kernel (elements are plain values, std::complex<double> included): squares of one cache
// line's worth of elements on a side (4 for 16-byte elements), so that each line of `a` read and
// each line of `b` written is used whole; the ragged right and bottom edges element by element.
template <class E>
void transpose_blocked(E const* a, std::size_t lda, E* b, std::size_t ldb, std::size_t m,
                       std::size_t n) noexcept {
  constexpr std::size_t side = sizeof(E) >= 16 ? 4 : 64 / sizeof(E);
  auto const edge = [&](std::size_t i0, std::size_t j0, std::size_t mi, std::size_t nj) {
    for (std::size_t i = i0; i < i0 + mi; ++i)
      for (std::size_t j = j0; j < j0 + nj; ++j) b[j + i * ldb] = a[i + j * lda];
  };
  std::size_t const m_full = m / side * side, n_full = n / side * side;
  for (std::size_t i0 = 0; i0 < m_full; i0 += side) {
    for (std::size_t j0 = 0; j0 < n_full; j0 += side)
      full_square<side>(a + i0 + j0 * lda, lda, b + j0 + i0 * ldb, ldb);
    if (n_full < n) edge(i0, n_full, side, n - n_full);
  }
  if (m_full < m) edge(m_full, 0, m - m_full, n);
}

}  // namespace

#define OVRA_DETAIL_TRANSPOSE(T)                                                    \
  void transpose(T const* a, std::size_t lda, T* b, std::size_t ldb, std::size_t m, \
                 std::size_t n) noexcept {                                          \
    transpose_blocked(a, lda, b, ldb, m, n);                                        \
  }
OVRA_ELEMENT_TYPES(OVRA_DETAIL_TRANSPOSE)
#undef OVRA_DETAIL_TRANSPOSE

}  // namespace detail
}  // namespace ovra
