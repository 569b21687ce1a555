// The edges of windows and of 32-bit counts: empty views at and past the end of their
// buffer, copies whose source shares the destination's memory through another buffer
// object, and caller arrays near 2^32 elements (reserved, never touched, mappings; only the
// probed cells are written).
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/symmetric.hpp"
#include "support/failing_heap.hpp"

namespace {

using ovra::dense1D;
using ovra::dense2D;
using ovra::symmetric_full;
using vec = dense1D<double>;
using mat = dense2D<double>;

// Where a handle's window lies in the buffer that begins at `base` and holds `capacity`
// elements: its start, and whether start + size stays within the capacity with `capacity()`
// the room really left.
template <class H>
void expect_inside(H const& h, double const* base, unsigned int capacity) {
  std::ptrdiff_t const start = h.cdata() - base;
  ASSERT_GE(start, 0);
  ASSERT_LE(std::uint64_t(start) + h.size(), capacity) << "start " << start;
  EXPECT_EQ(h.capacity(), capacity - unsigned(start));
}

// 3 x 3, buffer element k holds k.
mat counted() {
  mat a(3, 3);
  for (unsigned int k = 0; k < 9; ++k) a.data()[k] = k;
  return a;
}

void expect_counted(mat const& a) {
  for (unsigned int k = 0; k < 9; ++k) ASSERT_EQ(a.data()[k], double(k)) << k;
}

// Every empty block at or past the end of a 3 x 3 matrix: (i0, j0, rows, cols).
struct block {
  unsigned int i0, j0, rows, cols;
};
block const end_blocks[] = {
    {3, 3, 0, 0},  // the trailing block of a blocked loop: offset 12
    {2, 3, 1, 0},  // offset 11
    {0, 3, 3, 0},  // offset 9, exactly the end
    {3, 2, 0, 1},  // offset 9
    {1, 3, 2, 0},  // no columns, rows below the top: offset 10
};

TEST(EmptyWindows, SubMatricesAtOrPastTheEndStayInsideTheirBuffer) {
  for (block const& b : end_blocks) {
    SCOPED_TRACE(testing::Message() << b.i0 << "," << b.j0 << " " << b.rows << "x" << b.cols);
    mat a = counted();
    mat v = a.sub_matrix(b.i0, b.j0, b.rows, b.cols);
    EXPECT_TRUE(v.empty());
    expect_inside(v, a.data(), 9);
    expect_inside(v.as_vector(), a.data(), 9);
    expect_inside(mat(a, b.i0, b.j0, b.rows, b.cols), a.data(), 9);
    // A view of a view, and a const view.
    mat const& ca = a;
    expect_inside(ca.sub_matrix(1, 1, 2, 2).sub_matrix(2, 2, 0, 0), a.data(), 9);
    // Matrices and vectors over the empty window.
    expect_inside(mat(0, 0, 0, v.as_vector()), a.data(), 9);
    expect_inside(v.as_vector().sub_vector(0, 0), a.data(), 9);
    expect_inside(symmetric_full<double>(0, v.as_vector()).as_vector(), a.data(), 9);
    expect_inside(symmetric_full<double>(0, v.as_vector()).sub_matrix(0).as_vector(), a.data(), 9);
  }
}

TEST(EmptyWindows, SubVectorsAtOrPastTheEndStayInsideTheirBuffer) {
  vec v(4, 1.0);
  ASSERT_EQ(v.capacity(), 4u);
  for (unsigned int start : {4u, 5u, 100u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(start);
    expect_inside(v.sub_vector(start, 0), v.data(), 4);
    expect_inside(vec(v, start, 0), v.data(), 4);
    expect_inside(v.sub_vector(2, 2).sub_vector(start, 0), v.data(), 4);
    vec const& cv = v;
    expect_inside(cv.sub_vector(start, 0), v.data(), 4);
  }
  // The leading blocks of a symmetric matrix start where it does: the empty one included.
  symmetric_full<double> s(3, 1.0);
  expect_inside(s.sub_matrix(0).as_vector(), s.as_vector().data(), 6);
  expect_inside(symmetric_full<double>(s, 0).as_vector(), s.as_vector().data(), 6);
}

// A matrix over a vector near the end of its buffer records no extent past that end, even
// where cols x ld (the last column's gap included) would reach beyond it.
TEST(EmptyWindows, MatricesOverAVectorEndWithTheirBuffer) {
  mat a = counted();
  vec tail = a.sub_matrix(1, 1, 2, 2).as_vector();  // offset 4, 5 elements: the last is 8
  mat m(2, 2, 3, tail);
  expect_inside(m, a.data(), 9);
  EXPECT_EQ(m.data()[1 + 3], 8.0);  // element (1, 1)
  ASSERT_TRUE(m.as_vector().push_back(-1.0));
  expect_counted(a);
}

// Every way of writing through an empty end window reaches storage of the window's own or
// grows the shared buffer from its real end: never memory past the buffer.
TEST(EmptyWindows, WritesThroughAnEndWindowStayInStorage) {
  for (block const& b : end_blocks) {
    SCOPED_TRACE(testing::Message() << b.i0 << "," << b.j0 << " " << b.rows << "x" << b.cols);
    mat a = counted();
    auto view = [&] { return a.sub_matrix(b.i0, b.j0, b.rows, b.cols); };

    mat v = view();
    ASSERT_TRUE(v.resize(2, 2, 7.0));
    for (unsigned int k = 0; k < 4; ++k) EXPECT_EQ(v.data()[k], 7.0);
    EXPECT_FALSE(v.overlaps(a));
    expect_counted(a);

    v = view();
    ASSERT_TRUE(v.push_back(7.0));
    EXPECT_EQ(v.data()[0], 7.0);
    expect_counted(a);

    v = view();
    vec column(3, 5.0);
    ASSERT_TRUE(v.push_back(column));
    EXPECT_EQ(v.rows(), 3u);
    EXPECT_EQ(v.data()[2], 5.0);
    expect_counted(a);

    v = view();
    ASSERT_TRUE(v.push_back(a, 1));
    EXPECT_EQ(v.data()[2], 5.0);
    expect_counted(a);

    v = view();
    ASSERT_TRUE(v.copy(a.sub_matrix(0, 1, 3, 2)));
    for (unsigned int k = 0; k < 6; ++k) EXPECT_EQ(v.data()[k], double(k + 3));
    expect_counted(a);

    // The window's vector grows the shared buffer: every element before its end comes
    // along, and the matrix reads the new storage.
    vec w = view().as_vector();
    ASSERT_TRUE(w.push_back(-1.0));
    ASSERT_TRUE(w.push_back(-2.0, -3.0, -4.0, -5.0));
    EXPECT_EQ(w.data()[0], -1.0);
    EXPECT_EQ(w.data()[4], -5.0);
    expect_counted(a);
  }
}

// Two buffer objects over one caller array: the source of a copy lies in the destination's
// memory without sharing its buffer. The destination must end up with the source's values
// as they were before the call, whichever way the two overlap.
TEST(OverlappingCopies, MatrixCopyReadsTheSourceAsItWas) {
  struct overlap {
    unsigned int dst, src, rows, cols, ld;  // offsets into the array; the source's layout
  };
  overlap const cases[] = {
      {1, 0, 4, 1, 4},  // a column, copied one row down
      {0, 2, 5, 1, 5},  // copied up
      {2, 0, 2, 3, 3},  // several columns with gaps, copied down
      {0, 3, 2, 3, 5},  // several columns with gaps, copied up
      {5, 0, 4, 3, 4},  // contiguous, copied down
      {0, 6, 4, 3, 4},  // contiguous, copied up
  };
  for (overlap const& c : cases) {
    SCOPED_TRACE(testing::Message() << "dst at " << c.dst << ", src at " << c.src << " " << c.rows
                                    << "x" << c.cols << " ld " << c.ld);
    std::vector<double> memory(40);
    for (std::size_t k = 0; k < memory.size(); ++k) memory[k] = double(k);
    // Two buffer objects over the one array; the destination has room for the source in
    // place.
    mat const src(c.rows, c.cols, c.ld, memory.data() + c.src);
    mat dst = mat(40, 1, 40, memory.data()).sub_matrix(c.dst, 0, 1, 1);
    std::vector<double> expected;
    for (unsigned int j = 0; j < c.cols; ++j)
      for (unsigned int i = 0; i < c.rows; ++i) expected.push_back(memory[c.src + i + j * c.ld]);
    ASSERT_TRUE(dst.copy(src));
    ASSERT_EQ(dst.data(), memory.data() + c.dst);  // copied in place
    ASSERT_EQ(dst.ld(), c.rows);
    for (std::size_t k = 0; k < expected.size(); ++k) EXPECT_EQ(dst.data()[k], expected[k]) << k;
  }
}

// The case as it arises in a program: a matrix over a column, copied into the column below.
TEST(OverlappingCopies, MatrixOverAColumnCopiedIntoItsParent) {
  for (unsigned int r : {1u, 2u, 3u}) {
    mat parent(4, 3);
    for (unsigned int k = 0; k < 12; ++k) parent.data()[k] = k;
    vec column = parent.col(0);
    mat src(4, 1, 4, column);
    mat dst = parent.sub_matrix(1, 0, r, 1);
    ASSERT_TRUE(dst.copy(src));
    ASSERT_EQ(dst.data(), parent.data() + 1);
    for (unsigned int i = 0; i < 4; ++i) EXPECT_EQ(parent.data()[1 + i], double(i)) << r;
  }
}

// Without the block the source is read into, the copy fails: the matrix is 0 x 0 on the
// buffer it had, and no element of the array has changed.
TEST(OverlappingCopies, MatrixCopyWithoutTheBlockForTheSourceFails) {
  std::vector<double> memory(40);
  for (std::size_t k = 0; k < memory.size(); ++k) memory[k] = double(k);
  mat const src(4, 3, 4, memory.data());
  mat dst = mat(40, 1, 40, memory.data()).sub_matrix(2, 0, 1, 1);
  bool ok = true;
  {
    ovra_test::failing_heap heap(0);
    ok = dst.copy(src);
  }
  EXPECT_FALSE(ok);
  EXPECT_TRUE(dst.empty());
  EXPECT_EQ(dst.data(), memory.data() + 2);
  for (std::size_t k = 0; k < memory.size(); ++k) EXPECT_EQ(memory[k], double(k)) << k;
  ASSERT_TRUE(dst.copy(src));  // with the heap back, the same copy succeeds
  EXPECT_EQ(dst.data()[11], 11.0);
}

// A reserved, untouched caller mapping of `bytes`: only the pages of the cells a test
// writes or reads are ever backed.
class mapping {
 public:
  explicit mapping(std::uint64_t bytes) : __bytes(bytes) {
    __p = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
               -1, 0);
  }
  ~mapping() {
    if (ok()) munmap(__p, __bytes);
  }
  mapping(mapping const&) = delete;
  mapping& operator=(mapping const&) = delete;
  bool ok() const { return __p != MAP_FAILED; }
  template <class T>
  T* as() const {
    return static_cast<T*>(__p);
  }

 private:
  std::uint64_t __bytes;
  void* __p;
};

// Appends of two to four values at the top of the 32-bit index range: they land inside the
// array or are refused, with nothing changed; element 0 is never written.
TEST(HugeCallerArrays, ValueAppendsNear32BitsRefuseWhatDoesNotFit) {
  unsigned int const n = 0xFFFFFFFFu;  // the largest array a vector can wrap
  mapping map(std::uint64_t(n) * sizeof(int));
  if (!map.ok()) GTEST_SKIP() << "no address space for a 16 GiB reservation";
  int* p = map.as<int>();
  dense1D<int> whole(n, p);
  for (unsigned int end : {n - 3, n - 2, n - 1, n}) {
    for (unsigned int k = 2; k <= 4; ++k) {
      SCOPED_TRACE(testing::Message()
                   << "end 2^32 - " << (0x100000000ull - end) << ", " << k << " values");
      p[0] = 11;
      for (unsigned int i = end; i < n; ++i) p[i] = 0;
      dense1D<int> w = whole.sub_vector(end, 0);
      bool const fits = std::uint64_t(end) + k <= n;
      bool ok = false;
      if (k == 2) ok = w.push_back(1, 2);
      if (k == 3) ok = w.push_back(1, 2, 3);
      if (k == 4) ok = w.push_back(1, 2, 3, 4);
      EXPECT_EQ(ok, fits);
      EXPECT_EQ(w.size(), fits ? k : 0u);
      EXPECT_EQ(p[0], 11);
      EXPECT_EQ(w.data(), p + end);  // still on the caller's array
      for (unsigned int i = end; i < n; ++i)
        EXPECT_EQ(p[i], fits && i - end < k ? int(i - end + 1) : 0) << i;
    }
  }
}

// A leading dimension near 2^31 or 2^32: the diagonal steps to entry (1, 1), the memory
// budget charges the column's whole stride, and the byte size saturates.
TEST(HugeCallerArrays, DiagonalStepsBudgetsAndByteSizesDoNotWrap) {
  {
    unsigned int const ld = 0x7FFFFFFFu;  // ld + 1 does not fit in an int
    mapping map(2ull * ld * sizeof(float));
    if (!map.ok()) GTEST_SKIP() << "no address space for a 16 GiB reservation";
    float* p = map.as<float>();
    dense2D<float> m(2, 2, ld, p);
    ASSERT_EQ(m.ld(), ld);
    auto d = m.diagonal_begin();
    EXPECT_EQ(d.stride(), std::ptrdiff_t(ld) + 1);
    ++d;
    ASSERT_EQ(d.base(), p + 1 + std::size_t(ld));
    EXPECT_TRUE(d < m.diagonal_end());
    *d = 5.0f;
    EXPECT_EQ(p[1 + std::size_t(ld)], 5.0f);
    --d;
    EXPECT_EQ(d.base(), p);
    EXPECT_EQ(m.diagonal_end() - m.diagonal_begin(), 1);  // the end at 2 ld, one step on
    EXPECT_EQ(m.size_of(), 0xFFFFFFFFu);                  // 2 ld floats: 2^33 - 8 bytes
  }
  {
    // 1 x 1 with the largest leading dimension: the one step goes past the end.
    mapping map(0xFFFFFFFFull * sizeof(float));
    if (!map.ok()) GTEST_SKIP();
    dense2D<float> m(1, 1, 0xFFFFFFFFu, map.as<float>());
    ASSERT_EQ(m.ld(), 0xFFFFFFFFu);
    EXPECT_EQ(m.diagonal_begin().stride(), std::ptrdiff_t(0x100000000ll));
    EXPECT_FALSE(m.diagonal_begin() + 1 < m.diagonal_end());
  }
  struct budget_case {
    unsigned int ld;  // column bytes: ld x 8, beyond 32 bits
  };
  for (budget_case c :
       {budget_case{0x20000000u}, budget_case{0x20000001u}, budget_case{0x3FFFFFFFu}}) {
    SCOPED_TRACE(c.ld);
    mapping map(3ull * c.ld * sizeof(double));
    if (!map.ok()) GTEST_SKIP();
    dense2D<double> m(1, 3, c.ld, map.as<double>());
    ASSERT_EQ(m.cols(), 3u);
    for (unsigned int bytes : {100u, 0x80000000u, 0xFFFFFFFFu}) {
      unsigned int entries = 7;
      EXPECT_EQ(m.segments_fitting_in(bytes, 0, entries), 0u) << bytes;
      EXPECT_EQ(entries, 0u);
    }
    EXPECT_EQ(m.size_of(), 0xFFFFFFFFu);
    EXPECT_EQ(m.as_vector().size_of(), 0xFFFFFFFFu);
  }
  {
    // A vector: the byte count of 2^29 + 1 doubles passes 32 bits; one element less still
    // fits exactly in its count.
    mapping map((0x20000001ull) * sizeof(double));
    if (!map.ok()) GTEST_SKIP();
    vec v(0x20000001u, map.as<double>());
    EXPECT_EQ(v.size_of(), 0xFFFFFFFFu);
    EXPECT_EQ(v.sub_vector(0, 0x1FFFFFFFu).size_of(), 0xFFFFFFF8u);
    // The packed entries of a symmetric matrix, 16 bytes each.
    unsigned int const n = 30000;  // 450015000 entries: 7.2 GB
    mapping packed(std::uint64_t(n) * (n + 1) / 2 * sizeof(std::complex<double>));
    if (!packed.ok()) GTEST_SKIP();
    symmetric_full<std::complex<double>> s(n, packed.as<std::complex<double>>());
    EXPECT_EQ(s.size_of(), 0xFFFFFFFFu);
  }
}

}  // namespace
