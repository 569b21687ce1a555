// The bulk element routines on the layouts and lengths where they take their fast paths:
// copies whose destination lies a few bytes past a 4 KiB multiple after the source (the
// layout of a doubled heap block behind its predecessor), long fills of every element type,
// and growth that carries a long run over in that layout.
#include <gtest/gtest.h>

#include <complex>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "ovra/dense1D.hpp"
#include "ovra/vector_num.hpp"

namespace {

using cd = std::complex<double>;

template <class T>
T value_at(unsigned int i) {
  return static_cast<T>(i * 7u + 3u);
}
template <>
cd value_at<cd>(unsigned int i) {
  return cd(i * 7.0 + 3.0, -1.0 * i);
}

// Lengths around the block sizes of the copy (64 bytes) and its bulk threshold (2 KiB).
std::vector<unsigned int> lengths_for(unsigned int element_size) {
  std::vector<unsigned int> bytes{0, 8, 64, 2000, 2048, 2056, 4096, 4100, 65536 + 40};
  std::vector<unsigned int> n;
  for (unsigned int b : bytes) n.push_back(b / element_size + (b % element_size ? 1 : 0));
  return n;
}

template <class T>
void copy_in_every_page_layout() {
  // One arena; the destination starts 4 KiB x k + d bytes after the source, for d from
  // 0 to 72 in steps of the element size (the source is aligned for T).
  std::size_t const arena_bytes = 2 * (65536 + 40 + 8192) + 8192;
  auto* base = static_cast<unsigned char*>(std::malloc(arena_bytes));  // 16-byte aligned
  ASSERT_NE(base, nullptr);
  for (unsigned int n : lengths_for(sizeof(T))) {
    std::size_t const span = ((sizeof(T) * n + 4095) / 4096 + 1) * 4096;
    for (unsigned int d = 0; d <= 72; d += static_cast<unsigned int>(sizeof(T))) {
      T* from = reinterpret_cast<T*>(base);
      T* to = reinterpret_cast<T*>(base + span + d);
      for (unsigned int i = 0; i < n; ++i) from[i] = value_at<T>(i);
      to[n] = value_at<T>(999);  // the element after the range must stay
      ovra::detail::copy_n(from, n, to);
      for (unsigned int i = 0; i < n; ++i) ASSERT_EQ(to[i], value_at<T>(i)) << n << " " << d;
      ASSERT_EQ(to[n], value_at<T>(999)) << n << " " << d;
    }
  }
  std::free(base);
}

TEST(Bulk, CopiesExactlyInEveryPageLayout) {
  copy_in_every_page_layout<int>();
  copy_in_every_page_layout<unsigned int>();
  copy_in_every_page_layout<float>();
  copy_in_every_page_layout<double>();
  copy_in_every_page_layout<cd>();
}

template <class T>
void fill_exactly() {
  for (unsigned int n : lengths_for(sizeof(T))) {
    for (unsigned int shift = 0; shift < 2; ++shift) {  // the start on and off a 16-byte line
      std::vector<T> v(n + 2 + shift, value_at<T>(1));
      T* p = v.data() + 1 + shift;
      ovra::detail::fill_n(p, n, value_at<T>(5));
      for (unsigned int i = 0; i < n; ++i) ASSERT_EQ(p[i], value_at<T>(5)) << n;
      ASSERT_EQ(p[-1], value_at<T>(1)) << n;
      ASSERT_EQ(p[n], value_at<T>(1)) << n;
    }
  }
}

TEST(Bulk, FillsExactlyTheRange) {
  fill_exactly<int>();
  fill_exactly<unsigned int>();
  fill_exactly<float>();
  fill_exactly<double>();
  fill_exactly<cd>();
}

// A full vector of 2^k doubles grows by one append: the new block usually lands right behind
// the old one, the layout of the copy's slow-path guard. Every element must come across.
TEST(Bulk, DoublingGrowthCarriesLongRunsOver) {
  for (unsigned int n : {512u, 1024u, 8192u, 32768u}) {
    ovra::dense1D<double> v(n);
    for (unsigned int i = 0; i < n; ++i) v.data()[i] = value_at<double>(i);
    ASSERT_TRUE(v.push_back(-1.0));
    ASSERT_EQ(v.capacity(), 2 * n);
    for (unsigned int i = 0; i < n; ++i) ASSERT_EQ(v.data()[i], value_at<double>(i)) << n;
    EXPECT_EQ(v.back(), -1.0);
  }
}

}  // namespace
