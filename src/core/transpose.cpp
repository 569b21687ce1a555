// The C-order <-> column-major transpose, one cache-blocked kernel for every element type.
//
// Two kernels sit behind the one entry point:
//  * the portable one: squares of one cache line's worth of elements a side, plain stores
//    (SSE2 unpacks for doubles on x86-64), the ragged edges element by element;
//  * on x86-64 CPUs with AVX2 (checked at run time, so the library runs on any x86-64):
//    squares transposed in 256-bit registers, two side by side making a tile one cache line
//    of `b` wide, over bands of 16 rows of `a` (8 of 16-byte elements), with the lines of
//    `a` a few tiles ahead prefetched. A destination of at least `transpose_stream_bytes`
//    is written with streaming stores (it would not stay in the cache anyway), which skip
//    reading each line of `b` before overwriting it; smaller ones (the bands of the file
//    layers, which the caller reads back at once) use plain stores.
// Both move bits only (loads, unpacks, permutes, stores): no value is ever converted.
#include "ovra/detail/transpose.hpp"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define OVRA_TRANSPOSE_AVX2_ 1
#define OVRA_AVX2_ __attribute__((target("avx2")))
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

// The portable kernel (elements are plain values, std::complex<double> included): squares of
// one cache line's worth of elements on a side (4 for 16-byte elements), so that each line
// of `a` read and each line of `b` written is used whole; the ragged right and bottom edges
// element by element.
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

#if defined(OVRA_TRANSPOSE_AVX2_)

// Registers are loaded and stored as integers whatever the element type (the integer
// vector types may alias anything), and reinterpreted for the shuffles, which move bits.
OVRA_AVX2_ inline __m256i load_(void const* p) noexcept {
  return _mm256_loadu_si256(static_cast<__m256i const*>(p));
}
// REQUIRES: with `stream`, p is 32-byte aligned.
template <bool stream>
OVRA_AVX2_ inline void store_(void* p, __m256i v) noexcept {
  if (stream)
    _mm256_stream_si256(static_cast<__m256i*>(p), v);
  else
    _mm256_storeu_si256(static_cast<__m256i*>(p), v);
}
OVRA_AVX2_ inline __m256d as_pd_(__m256i v) noexcept { return _mm256_castsi256_pd(v); }
OVRA_AVX2_ inline __m256i as_si_(__m256d v) noexcept { return _mm256_castpd_si256(v); }
OVRA_AVX2_ inline __m256 as_ps_(__m256i v) noexcept { return _mm256_castsi256_ps(v); }
OVRA_AVX2_ inline __m256i as_si_(__m256 v) noexcept { return _mm256_castps_si256(v); }

// One register's worth of elements a side (32 / size): b[j + i * ldb] = a[i + j * lda].
// `a` and `b` are in elements of `size` bytes.
template <std::size_t size, bool stream>
struct square_;

// 8-byte elements, 4 × 4: pairs within each 128-bit lane, then the lanes.
template <bool stream>
struct square_<8, stream> {
  static OVRA_AVX2_ inline void run(char const* a, std::size_t lda, char* b,
                                    std::size_t ldb) noexcept {
    __m256d const r0 = as_pd_(load_(a)), r1 = as_pd_(load_(a + lda)),
                  r2 = as_pd_(load_(a + 2 * lda)), r3 = as_pd_(load_(a + 3 * lda));
    __m256d const t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1),
                  t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
    store_<stream>(b, as_si_(_mm256_permute2f128_pd(t0, t2, 0x20)));
    store_<stream>(b + ldb, as_si_(_mm256_permute2f128_pd(t1, t3, 0x20)));
    store_<stream>(b + 2 * ldb, as_si_(_mm256_permute2f128_pd(t0, t2, 0x31)));
    store_<stream>(b + 3 * ldb, as_si_(_mm256_permute2f128_pd(t1, t3, 0x31)));
  }
};

// 4-byte elements, 8 × 8: pairs, then quadruples within each lane, then the lanes.
template <bool stream>
struct square_<4, stream> {
  static OVRA_AVX2_ inline void run(char const* a, std::size_t lda, char* b,
                                    std::size_t ldb) noexcept {
    __m256 r[8], t[8], s[8];
    for (std::size_t k = 0; k < 8; ++k) r[k] = as_ps_(load_(a + k * lda));
    for (std::size_t k = 0; k < 8; k += 2) {
      t[k] = _mm256_unpacklo_ps(r[k], r[k + 1]);
      t[k + 1] = _mm256_unpackhi_ps(r[k], r[k + 1]);
    }
    for (std::size_t k = 0; k < 8; k += 4) {
      s[k] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(1, 0, 1, 0));
      s[k + 1] = _mm256_shuffle_ps(t[k], t[k + 2], _MM_SHUFFLE(3, 2, 3, 2));
      s[k + 2] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(1, 0, 1, 0));
      s[k + 3] = _mm256_shuffle_ps(t[k + 1], t[k + 3], _MM_SHUFFLE(3, 2, 3, 2));
    }
    for (std::size_t k = 0; k < 4; ++k) {
      store_<stream>(b + k * ldb, as_si_(_mm256_permute2f128_ps(s[k], s[k + 4], 0x20)));
      store_<stream>(b + (k + 4) * ldb, as_si_(_mm256_permute2f128_ps(s[k], s[k + 4], 0x31)));
    }
  }
};

// 16-byte elements, 2 × 2: the 128-bit lanes.
template <bool stream>
struct square_<16, stream> {
  static OVRA_AVX2_ inline void run(char const* a, std::size_t lda, char* b,
                                    std::size_t ldb) noexcept {
    __m256i const r0 = load_(a), r1 = load_(a + lda);
    store_<stream>(b, _mm256_permute2x128_si256(r0, r1, 0x20));
    store_<stream>(b + ldb, _mm256_permute2x128_si256(r0, r1, 0x31));
  }
};

// The rows of `a` in one band of the AVX2 kernel, in bytes: 16 rows of 4- or 8-byte elements,
// 8 of 16-byte ones, so that a band writes at most 16 columns of `b` at once. Fewer rows
// read fewer bytes of each column of `a` (each in a page of its own when a is a large C-order
// block) per visit; more columns of `b` at once cost more than they save.
template <std::size_t size>
inline constexpr std::size_t band_bytes_ = size == 4 ? 64 : 128;
// How many tiles ahead of the current one a band prefetches its lines of `a`: its columns lie
// in different pages, which the hardware does not prefetch across.
inline constexpr std::size_t prefetch_tiles_ = 8;

// The AVX2 kernel over the full tiles (the caller transposes the ragged edges): a band of
// rows of `a` at a time, walked along its columns one cache line of `b` wide, so that every
// line of `b` is written whole by the two squares side by side. Byte strides throughout.
// REQUIRES: m is a multiple of the band and n of the tile width (in elements); with
// `stream`, b and ldb are multiples of 32 bytes.
template <std::size_t size, bool stream>
OVRA_AVX2_ void transpose_tiles_(char const* a, std::size_t lda, char* b, std::size_t ldb,
                                 std::size_t m, std::size_t n) noexcept {
  constexpr std::size_t side = 32 / size, band = band_bytes_<size> / size, width = 64 / size;
  using square = square_<size, stream>;
  for (std::size_t i0 = 0; i0 < m; i0 += band)
    for (std::size_t j0 = 0; j0 < n; j0 += width) {
      if (j0 + (prefetch_tiles_ + 1) * width <= n)
        for (std::size_t c = 0; c < width; ++c)
          for (std::size_t l = 0; l < band * size + 63; l += 64)  // each line it touches
            _mm_prefetch(a + i0 * size + (l < band * size ? l : band * size - 1) +
                             (j0 + prefetch_tiles_ * width + c) * lda,
                         _MM_HINT_T0);
      for (std::size_t i = 0; i < band; i += side) {
        char const* const at = a + (i0 + i) * size + j0 * lda;
        char* const bt = b + j0 * size + (i0 + i) * ldb;
        square::run(at, lda, bt, ldb);
        square::run(at + side * lda, lda, bt + 32, ldb);
      }
    }
}

// Whether this CPU (and its operating system) runs AVX2 instructions; asked once.
bool has_avx2_() noexcept {
  static bool const yes = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
  }();
  return yes;
}

// The AVX2 path: the first rows of `a` peeled up to a cache line, `b` peeled up to a cache
// line where streaming stores apply, the full tiles
// through transpose_tiles_, the ragged edges through the portable kernel. False when the
// block has no full tile (the caller then runs the portable kernel on all of it).
template <class E>
bool transpose_avx2_(E const* a, std::size_t lda, E* b, std::size_t ldb, std::size_t m,
                     std::size_t n) noexcept {
  constexpr std::size_t size = sizeof(E), tile = 64 / size, band = band_bytes_<size> / size;
  static_assert(size == 4 || size == 8 || size == 16, "an element type of the published set");
  bool const large = m * n * size >= transpose_stream_bytes;
  // Bands start on a cache line of a's first column (and of every column, when they lie a
  // multiple of a line apart): a band off the lines would read a third line per column and
  // split half its loads across two, three times slower. The rows above go the portable way.
  auto const source = reinterpret_cast<std::uintptr_t>(a);
  std::size_t const top = source % size == 0 ? ((64 - source % 64) % 64) / size : 0;
  if (top != 0 && top < m) {
    transpose_blocked(a, lda, b, ldb, top, n);
    a += top;
    b += top * ldb;
    m -= top;
  }
  auto const address = reinterpret_cast<std::uintptr_t>(b);
  // Streaming stores need every store 32-byte aligned: with b's columns a multiple of 32
  // bytes apart, peeling the first columns of `a` (the first elements of each column of
  // `b`) aligns them all.
  bool const stream = large && address % size == 0 && (ldb * size) % 32 == 0;
  std::size_t const peel = stream ? ((64 - address % 64) % 64) / size : 0;
  if (m < band || n < peel + tile) return false;
  std::size_t const m_full = m / band * band, n_full = (n - peel) / tile * tile;
  if (peel != 0) transpose_blocked(a, lda, b, ldb, m, peel);
  char const* const at = reinterpret_cast<char const*>(a + peel * lda);
  char* const bt = reinterpret_cast<char*>(b + peel);
  if (stream) {
    transpose_tiles_<size, true>(at, lda * size, bt, ldb * size, m_full, n_full);
    _mm_sfence();  // the streamed lines are visible before the caller publishes b
  } else {
    transpose_tiles_<size, false>(at, lda * size, bt, ldb * size, m_full, n_full);
  }
  if (peel + n_full < n)  // the columns of `a` right of the tiles
    transpose_blocked(a + (peel + n_full) * lda, lda, b + peel + n_full, ldb, m, n - peel - n_full);
  if (m_full < m)  // the rows of `a` below the tiles
    transpose_blocked(a + m_full + peel * lda, lda, b + peel + m_full * ldb, ldb, m - m_full,
                      n_full);
  return true;
}

#endif  // OVRA_TRANSPOSE_AVX2_

template <class E>
void transpose_any_(E const* a, std::size_t lda, E* b, std::size_t ldb, std::size_t m,
                    std::size_t n) noexcept {
#if defined(OVRA_TRANSPOSE_AVX2_)
  if (has_avx2_() && transpose_avx2_(a, lda, b, ldb, m, n)) return;
#endif
  transpose_blocked(a, lda, b, ldb, m, n);
}

}  // namespace

#define OVRA_DETAIL_TRANSPOSE(T)                                                    \
  void transpose(T const* a, std::size_t lda, T* b, std::size_t ldb, std::size_t m, \
                 std::size_t n) noexcept {                                          \
    transpose_any_(a, lda, b, ldb, m, n);                                           \
  }
OVRA_ELEMENT_TYPES(OVRA_DETAIL_TRANSPOSE)
#undef OVRA_DETAIL_TRANSPOSE

}  // namespace detail
}  // namespace ovra
