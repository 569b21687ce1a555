// Large element blocks are advised for transparent huge pages; small ones never are. The
// kernel's own record of the advice (the `hg` flag of a mapping in /proc/self/smaps) is
// what is checked, so the tests do not depend on huge pages being free at the moment.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "ovra/dense1D.hpp"
#include "ovra/memory.hpp"

#if defined(__linux__)
#include <malloc.h>
#include <unistd.h>
#endif

namespace {

constexpr std::size_t MiB = std::size_t(1) << 20;
constexpr std::uintptr_t huge_page = 2 * MiB;

// Why huge pages cannot be checked here, or empty when they can.
std::string why_no_huge_pages() {
#if !defined(__linux__)
  return "transparent huge pages are a Linux facility";
#else
  std::ifstream in("/sys/kernel/mm/transparent_hugepage/enabled");
  std::string setting;
  if (!std::getline(in, setting)) return "this kernel offers no transparent huge pages";
  if (setting.find("[never]") != std::string::npos)
    return "transparent huge pages are switched off on this system ([never])";
  return {};
#endif
}

#define OVRA_SKIP_WITHOUT_HUGE_PAGES()                    \
  do {                                                    \
    std::string const why = why_no_huge_pages();          \
    if (!why.empty()) GTEST_SKIP() << "skipped: " << why; \
  } while (0)

// Blocks from fresh mappings, whatever earlier frees did to the heap's thresholds: a block
// carved out of heap memory that an earlier large block had advised would carry its flag.
void take_blocks_from_fresh_mappings() {
#if defined(__GLIBC__)
  static_cast<void>(mallopt(M_MMAP_THRESHOLD, 128 * 1024));
#endif
}

// How many bytes of [first, last) lie in mappings the kernel marks as advised for huge
// pages, and how many in mappings at all.
struct advice {
  std::size_t advised = 0;
  std::size_t mapped = 0;
};

advice advice_over(std::uintptr_t first, std::uintptr_t last) {
  advice a;
  std::ifstream smaps("/proc/self/smaps");
  std::string line;
  std::uintptr_t lo = 0, hi = 0;
  while (std::getline(smaps, line)) {
    unsigned long long s = 0, e = 0;
    char dash = 0;
    std::istringstream head(line);
    if (head >> std::hex >> s >> dash >> e && dash == '-') {
      lo = s > first ? std::uintptr_t(s) : first;
      hi = e < last ? std::uintptr_t(e) : last;
      if (hi > lo) a.mapped += hi - lo;
      continue;
    }
    if (line.rfind("VmFlags:", 0) == 0 && hi > lo) {
      std::istringstream flags(line.substr(8));
      std::string flag;
      while (flags >> flag)
        if (flag == "hg") a.advised += hi - lo;
      lo = hi = 0;
    }
  }
  return a;
}

std::uintptr_t round_up(std::uintptr_t p) { return (p + huge_page - 1) & ~(huge_page - 1); }
std::uintptr_t round_down(std::uintptr_t p) { return p & ~(huge_page - 1); }

TEST(HugePages, BlocksFromFourMiBOnAreAdvisedOverTheirWholeHugePages) {
  OVRA_SKIP_WITHOUT_HUGE_PAGES();
  take_blocks_from_fresh_mappings();
  // From 32 MiB on a block is advised over every page it touches instead: such a block is a
  // mapping of its own, and advice over part of it would split the mapping, which stops the
  // heap from remapping the block when a growth resizes it.
  enum { none, huge_pages, all_pages };
  struct {
    std::size_t bytes;
    int advised;
  } const cases[] = {{64 * 1024, none},     {3 * MiB, none},           {4 * MiB - 1, none},
                     {4 * MiB, huge_pages}, {8 * MiB + 7, huge_pages}, {32 * MiB - 1, huge_pages},
                     {32 * MiB, all_pages}, {33 * MiB + 7, all_pages}};
  for (auto const& c : cases) {
    SCOPED_TRACE(c.bytes);
    void* block = ovra::__vector_num_alloc(static_cast<unsigned int>(c.bytes));
    ASSERT_NE(block, nullptr);
    auto const start = reinterpret_cast<std::uintptr_t>(block);
    auto const end = start + c.bytes;
    advice const whole = advice_over(start, end);
    ASSERT_EQ(whole.mapped, c.bytes) << "the block is not found in /proc/self/smaps";
    if (c.advised == all_pages) {
      std::uintptr_t const page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
      std::uintptr_t const first = start & ~(page - 1), last = (end + page - 1) & ~(page - 1);
      EXPECT_EQ(advice_over(first, last).advised, last - first);
    } else if (c.advised == huge_pages) {
      // Every whole huge page of the block, and nothing of the block outside them.
      EXPECT_EQ(advice_over(round_up(start), round_down(end)).advised,
                round_down(end) - round_up(start));
      EXPECT_EQ(whole.advised, round_down(end) - round_up(start));
    } else {
      EXPECT_EQ(whole.advised, 0u);
    }
    ovra::__vector_num_free(block);
  }
}

TEST(HugePages, GrowthIntoALargeBlockAdvisesIt) {
  OVRA_SKIP_WITHOUT_HUGE_PAGES();
  take_blocks_from_fresh_mappings();
  ovra::dense1D<double> v(1000, 1.0);
  ASSERT_TRUE(v.reserve(1u << 20, 1));  // 8 MiB of storage
  auto const start = reinterpret_cast<std::uintptr_t>(v.data());
  auto const end = start + (std::size_t(1) << 20) * sizeof(double);
  EXPECT_EQ(advice_over(round_up(start), round_down(end)).advised,
            round_down(end) - round_up(start));
  EXPECT_EQ(v.data()[999], 1.0);
}

}  // namespace
