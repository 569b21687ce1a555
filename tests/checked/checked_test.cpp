// The checked mode, as a caller's build sees it: this program is compiled with the checks on
// (at -O0 and at -O2) and linked against a copy of the library built optimised with NDEBUG,
// whose own members test nothing. Every kind of check must fire all the same, with its
// message, and every call at the edge of a contract must pass.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "ovra/ovra.hpp"

#if !OVRA_CHECKED
#error "this program tests the checked mode: build it with OVRA_CHECKED=1"
#endif

namespace {

using vec = ovra::dense1D<double>;
using mat = ovra::dense2D<double>;
using sym = ovra::symmetric_full<double>;

struct bad_call {
  char const* name;
  std::function<void()> call;
  char const* condition;           // as the message quotes it
  char const* function = nullptr;  // the member the message must name, when given
};

// The message for `condition`, as a POSIX extended expression; with `function`, the
// message's function must be that member (`sub_matrix`, or `dense2D` for a constructor).
std::string message(char const* condition, char const* function = nullptr) {
  std::string out = "ovra: check failed: ";
  for (char const* c = condition; *c; ++c) {
    if (std::string(".[]()*+?{}|^$\\").find(*c) != std::string::npos) out += '\\';
    out += *c;
  }
  if (function == nullptr) return out + " \\([^ ]+\\.hpp:[0-9]+, [^\n]*\\)";
  return out + " \\([^ ]+\\.hpp:[0-9]+, [^\n(]*::" + function + "\\([^\n]*\\)";
}

void expect_every_call_dies(std::vector<bad_call> const& calls) {
  for (auto const& c : calls) {
    SCOPED_TRACE(c.name);
    EXPECT_DEATH(c.call(), message(c.condition, c.function));
  }
}

// Takes a result the test does not look at; the check under test has fired before.
template <class T>
void use(T const&) {}

}  // namespace

TEST(CheckedDeathTest, TheMessageNamesConditionPlaceAndFunction) {
  vec v(3, 1.0);
  EXPECT_DEATH(static_cast<void>(v[3]),
               "^ovra: check failed: i < size\\(\\) \\([^ ]*include/ovra/dense1D\\.hpp:[0-9]+, "
               "[^\n]*dense1D<[^:]*>::operator\\[\\]\\(unsigned int\\)[^\n]*\\)\n$");
}

TEST(CheckedDeathTest, ElementIndices) {
  vec v(3, 1.0);
  vec const cv = v;
  mat a(2, 3, 1.0);
  mat const ca = a;
  sym s(3, 1.0);
  ovra::symmetric_fixed<double, 2> sf(1.0);
  ovra::vector_fixed<double, 3> vf(1.0);
  ovra::matrix_fixed<double, 2, 3> mf(1.0);
  ovra::vector_num<double> buffer(4);
  expect_every_call_dies({
      {"v[size]", [&] { v[3] = 0; }, "i < size()"},
      {"v(size)", [&] { v(3) = 0; }, "i < size()"},
      {"const v[size]", [&] { use(cv[7]); }, "i < size()"},
      {"empty v[0]",
       [] {
         vec e;
         use(e[0]);
       },
       "i < size()"},
      {"a(rows, 0)", [&] { a(2, 0) = 0; }, "i < rows()"},
      {"a(0, cols)", [&] { a(0, 3) = 0; }, "j < cols()"},
      {"const a(0, cols)", [&] { use(ca(0, 3)); }, "j < cols()"},
      {"s(dim, 0)", [&] { s(3, 0) = 0; }, "i < dim()"},
      {"s(0, dim)", [&] { use(s(0, 3)); }, "j < dim()"},
      {"symmetric_fixed(N, 0)", [&] { sf(2, 0) = 0; }, "i < N"},
      {"vector_fixed[N]", [&] { vf[3] = 0; }, "i < N"},
      {"vector_fixed(N)", [&] { use(vf(3)); }, "i < N"},
      {"matrix_fixed(M, 0)", [&] { mf(2, 0) = 0; }, "i < M"},
      {"matrix_fixed(0, N)", [&] { use(mf(0, 3)); }, "j < N"},
      {"vector_num[capacity]", [&] { buffer[buffer.capacity()] = 0; }, "i < capacity()"},
  });
}

// Each message names what the caller called: the member for a view taken by a member, the
// constructor for one constructed.
TEST(CheckedDeathTest, ViewBounds) {
  vec v(4, 1.0);
  vec const cv = v;
  mat a(3, 4, 1.0);
  mat const ca = a;
  sym s(3, 1.0);
  sym const cs = s;
  ovra::matrix_fixed<double, 3, 2> mf(1.0);
  char const* const window = "n == 0 || detail::window_fits(start, n, v.size())";
  char const* const block_rows =
      "rows == 0 || cols == 0 || detail::window_fits(i0, rows, m.rows())";
  char const* const block_cols =
      "rows == 0 || cols == 0 || detail::window_fits(j0, cols, m.cols())";
  char const* const leading = "!detail::packed_dim_fits(m) || m <= a.dim()";
  expect_every_call_dies({
      {"sub_vector past the end", [&] { use(v.sub_vector(2, 3)); }, window, "sub_vector"},
      {"sub_vector wrapping", [&] { use(v.sub_vector(2, 0xFFFFFFFFu)); }, window, "sub_vector"},
      {"const sub_vector", [&] { use(cv.sub_vector(4, 1)); }, window, "sub_vector"},
      {"view constructor", [&] { use(vec(v, 1, 4)); }, window, "dense1D"},
      {"sub_matrix rows", [&] { use(a.sub_matrix(1, 0, 3, 1)); }, block_rows, "sub_matrix"},
      {"sub_matrix cols", [&] { use(a.sub_matrix(0, 190, 10, 20)); }, block_rows, "sub_matrix"},
      {"sub_matrix cols only", [&] { use(a.sub_matrix(0, 2, 1, 3)); }, block_cols, "sub_matrix"},
      {"const sub_matrix", [&] { use(ca.sub_matrix(0, 2, 1, 3)); }, block_cols, "sub_matrix"},
      {"sub_matrix view constructor", [&] { use(mat(a, 3, 0, 1, 1)); }, block_rows, "dense2D"},
      {"col(cols)", [&] { use(a.col(4)); }, "j < cols()", "col"},
      {"const col(cols)", [&] { use(ca.col(4)); }, "j < cols()", "col"},
      {"matrix_fixed col(N)", [&] { use(mf.col(2)); }, "j < N", "col"},
      {"symmetric sub_matrix", [&] { use(s.sub_matrix(4)); }, leading, "sub_matrix"},
      {"const symmetric sub_matrix", [&] { use(cs.sub_matrix(4)); }, leading, "sub_matrix"},
      {"symmetric view constructor", [&] { use(sym(s, 4)); }, leading, "symmetric_full"},
      {"matrix over too short a vector", [&] { use(mat(2, 3, 2, v)); },
       "__extent_of(rows, cols, ld) == 0 || detail::block_fits(rows, cols, ld, v.capacity())",
       "dense2D"},
      {"matrix over a view's end", [&] { use(mat(2, 2, 2, v.sub_vector(2, 2))); },
       "__extent_of(rows, cols, ld) == 0 || detail::block_fits(rows, cols, ld, v.capacity())",
       "dense2D"},
      {"symmetric over too short a vector", [&] { use(sym(3, v)); },
       "!detail::packed_dim_fits(n) || detail::packed_entries(n) <= v.capacity()",
       "symmetric_full"},
  });
}

TEST(CheckedDeathTest, SegmentRecordsAndBudgets) {
  mat a(3, 2, 1.0);
  sym s(3, 1.0);
  ovra::matrix_fixed<double, 3, 2> mf(1.0);
  ovra::symmetric_fixed<double, 2> sf(1.0);
  unsigned int entries = 0;
  expect_every_call_dies({
      {"dense2D [cols + 1]", [&] { use(a[3]); }, "j <= cols()"},
      {"symmetric_full [dim + 1]", [&] { use(s[4]); }, "j <= dim()"},
      {"matrix_fixed [N + 1]", [&] { use(mf[3]); }, "j <= N"},
      {"symmetric_fixed [N + 1]", [&] { use(sf[3]); }, "j <= N"},
      {"dense2D budget", [&] { use(a.segments_fitting_in(64, 3, entries)); },
       "first_col <= cols()"},
      {"symmetric_full budget", [&] { use(s.segments_fitting_in(64, 4, entries)); },
       "first_col <= dim()"},
      {"matrix_fixed budget", [&] { use(mf.segments_fitting_in(64, 3, entries)); },
       "first_col <= N"},
      {"symmetric_fixed budget", [&] { use(sf.segments_fitting_in(64, 3, entries)); },
       "first_col <= N"},
  });
}

TEST(CheckedDeathTest, FrontAndBackOfAnEmptyVector) {
  vec empty;
  vec const cempty;
  expect_every_call_dies({
      {"front", [&] { empty.front() = 0; }, "!empty()"},
      {"back", [&] { empty.back() = 0; }, "!empty()"},
      {"const front", [&] { use(cempty.front()); }, "!empty()"},
      {"const back", [&] { use(cempty.back()); }, "!empty()"},
  });
}

TEST(CheckedDeathTest, NullCallerArrays) {
  double* none = nullptr;
  expect_every_call_dies({
      {"vector_num", [&] { ovra::vector_num<double> b(3, none); }, "p != nullptr || n == 0"},
      {"dense1D", [&] { use(vec(3, none)); }, "p != nullptr || n == 0"},
      {"dense2D", [&] { use(mat(2, 2, 2, none)); },
       "p != nullptr || std::uint64_t(cols) * ld == 0"},
      {"symmetric_full", [&] { use(sym(2, none)); }, "p != nullptr || n == 0"},
      {"vector_fixed",
       [&] { use(ovra::vector_fixed<double, 3>(static_cast<double const*>(none))); },
       "p != nullptr"},
      {"matrix_fixed",
       [&] { use(ovra::matrix_fixed<double, 2, 2>(static_cast<double const*>(none))); },
       "p != nullptr"},
      {"symmetric_fixed",
       [&] { use(ovra::symmetric_fixed<double, 2>(static_cast<double const*>(none))); },
       "p != nullptr"},
  });
}

TEST(CheckedDeathTest, RaggedRows) {
  EXPECT_DEATH(use(ovra::make_matrix<double>({{1, 2, 3}, {4, 5}})),
               message("rows_of_equal_length"));
}

// Calls at the very edge of each contract: none of them may fire.
TEST(Checked, EdgesInsideTheContractPass) {
  vec v(4, 1.0);
  EXPECT_EQ(v.sub_vector(4, 0).size(), 0u);  // an empty view at the end
  EXPECT_EQ(v.sub_vector(0, 4).size(), 4u);
  EXPECT_EQ(vec(v, 4, 0).size(), 0u);
  EXPECT_EQ(v.sub_vector(9, 0).size(), 0u);  // an empty view may start anywhere
  EXPECT_EQ(v[3], 1.0);
  EXPECT_EQ(vec(0, static_cast<double*>(nullptr)).size(), 0u);

  mat a(3, 4, 1.0);
  EXPECT_TRUE(a.sub_matrix(3, 0, 0, 4).empty());  // empty views at the end of either axis
  EXPECT_TRUE(a.sub_matrix(0, 4, 3, 0).empty());
  EXPECT_TRUE(a.sub_matrix(3, 4, 0, 0).empty());
  EXPECT_TRUE(mat(a, 0, 7, 3, 0).empty());  // so may an empty block
  EXPECT_EQ(a.sub_matrix(1, 1, 2, 3).entries(), 6u);
  EXPECT_EQ(a[4].index(), 4u);  // operator[](cols()): the end record
  EXPECT_EQ(a.seg_end().index(), 4u);
  unsigned int entries = 0;
  EXPECT_EQ(a.segments_fitting_in(1024, 4, entries), 0u);
  EXPECT_EQ(a(2, 3), 1.0);
  EXPECT_EQ(mat(2, 2, 2, v).entries(), 4u);  // exactly the vector's room
  EXPECT_EQ(mat(1, 2, 3, v).entries(), 2u);  // the last column's gap passes the end
  EXPECT_EQ(mat(0, 0, 0, static_cast<double*>(nullptr)).entries(), 0u);
  mat empty_view = a.sub_matrix(3, 4, 0, 0);
  EXPECT_EQ(empty_view.seg_end().index(), 0u);

  sym s(3, 1.0);
  EXPECT_EQ(s.sub_matrix(3).dim(), 3u);
  EXPECT_EQ(s.sub_matrix(0).dim(), 0u);
  EXPECT_EQ(s[3].index(), 3u);
  EXPECT_EQ(s.seg_end().index(), 3u);
  EXPECT_EQ(s.segments_fitting_in(1024, 3, entries), 0u);
  EXPECT_EQ(s(2, 0), s(0, 2));
  EXPECT_EQ(sym(2, s.as_vector()).dim(), 2u);
  EXPECT_EQ(sym(s, 0x10000).dim(), 0u);  // a refused dimension is an answer, not a fault

  ovra::matrix_fixed<double, 3, 2> mf(1.0);
  EXPECT_EQ(mf[2].index(), 2u);
  EXPECT_EQ(mf.seg_end().index(), 2u);
  EXPECT_EQ(mf.segments_fitting_in(1024, 2, entries), 0u);
  ovra::symmetric_fixed<double, 3> sf(1.0);
  EXPECT_EQ(sf[3].index(), 3u);
  EXPECT_EQ(sf.segments_fitting_in(1024, 3, entries), 0u);
  EXPECT_EQ(ovra::make_matrix<double>({}).entries(), 0u);
}
