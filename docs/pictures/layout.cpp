// layout: asks ovra where its elements are, for the guide's pictures.
//
// Every number the pictures show comes from here: buffer positions are addresses that the
// library hands out (data(), segment records, diagonal iterators), taken relative to the
// first element of the buffer. make_pictures.py builds this program against the library,
// runs it and draws what it prints (JSON on standard output).
#include <cstdio>
#include <ovra/ovra.hpp>
#include <ovra/ranges.hpp>
#include <string>
#include <vector>

namespace {

std::string list(std::vector<long> const& xs) {
  std::string s = "[";
  for (std::size_t i = 0; i < xs.size(); ++i) s += (i ? ", " : "") + std::to_string(xs[i]);
  return s + "]";
}

// A dense1D handle: window start and length, and its room (capacity from its start).
std::string window(char const* name, ovra::dense1D<double> const& h, double const* base) {
  char line[160];
  std::snprintf(line, sizeof line, "{\"name\": \"%s\", \"start\": %ld, \"size\": %u, \"room\": %u}",
                name, long(h.data() - base), h.size(), h.capacity());
  return line;
}

void dense1D_window() {
  ovra::dense1D<double> v(10, 0.0);
  ovra::dense1D<double> a = v.sub_vector(2, 5);
  ovra::dense1D<double> b = v.sub_vector(5, 4);
  double const* base = v.data();
  std::printf("\"window\": {\"capacity\": %u, \"handles\": [%s, %s, %s]},\n", v.capacity(),
              window("v", v, base).c_str(), window("a = v.sub_vector(2, 5)", a, base).c_str(),
              window("b = v.sub_vector(5, 4)", b, base).c_str());
}

void dense1D_growth() {
  ovra::dense1D<double> v(8, 1.0);
  ovra::dense1D<double> a = v.sub_vector(0, 3);
  ovra::dense1D<double> b = v.sub_vector(4, 3);
  unsigned int const before = v.capacity();
  std::string const a0 = window("a = v.sub_vector(0, 3)", a, v.data());
  std::string const b0 = window("b = v.sub_vector(4, 3)", b, v.data());
  long const carried = long(a.end() - v.data());  // growth keeps what lies before a's end
  if (!a.resize(10)) return;  // needs room beyond the buffer: the shared buffer grows
  double const* base = v.data();
  std::printf(
      "\"growth\": {\"before\": %u, \"after\": %u, \"carried\": %ld, \"handles_before\": [%s, "
      "%s], \"handles_after\": [%s, %s]},\n",
      before, v.capacity(), carried, a0.c_str(), b0.c_str(),
      window("a after a.resize(10)", a, base).c_str(), window("b", b, base).c_str());
}

void sub_matrix_extent() {
  ovra::dense2D<double> m(4, 4, 0.0);
  ovra::dense2D<double> view = m.sub_matrix(1, 2, 2, 2);
  double const* base = m.data();
  std::vector<long> element_row, element_col, in_view;
  element_row.resize(m.size());
  element_col.resize(m.size());
  for (auto col : ovra::columns(m))
    for (unsigned int i = 0; i < col.size(); ++i) {
      long const p = long(col.begin() + i - base);
      element_row[std::size_t(p)] = long(i);
      element_col[std::size_t(p)] = long(col.index());
    }
  for (auto col : ovra::columns(view))
    for (double const& x : col) in_view.push_back(long(&x - base));
  std::printf(
      "\"sub_matrix\": {\"rows\": %u, \"cols\": %u, \"ld\": %u, \"size\": %u, "
      "\"element_row\": %s, \"element_col\": %s, \"view\": {\"i0\": 1, \"j0\": 2, \"rows\": %u, "
      "\"cols\": %u, \"ld\": %u, \"offset\": %ld, \"extent\": %u, \"entries\": %u, "
      "\"positions\": %s}},\n",
      m.rows(), m.cols(), m.ld(), m.size(), list(element_row).c_str(), list(element_col).c_str(),
      view.rows(), view.cols(), view.ld(), long(view.data() - base), view.size(), view.entries(),
      list(in_view).c_str());
}

void packed_layout() {
  ovra::symmetric_full<double> s(4);
  std::vector<long> row, col;
  for (auto c : ovra::columns(s))
    for (unsigned int i = 0; i < c.size(); ++i) {
      long const p = long(c.begin() + i - s.data());
      if (std::size_t(p) >= row.size()) {
        row.resize(std::size_t(p) + 1);
        col.resize(std::size_t(p) + 1);
      }
      row[std::size_t(p)] = long(i);
      col[std::size_t(p)] = long(c.index());
    }
  std::vector<long> diagonal;
  for (double const& x : ovra::diagonal(s)) diagonal.push_back(long(&x - s.data()));
  std::printf(
      "\"packed\": {\"n\": %u, \"entries\": %u, \"row\": %s, \"col\": %s, \"diagonal\": %s},\n",
      s.dim(), s.entries(), list(row).c_str(), list(col).c_str(), list(diagonal).c_str());
}

void diagonal_walk() {
  ovra::dense2D<double> m(2, 5, 0.0);
  std::vector<long> raw, counted;
  for (auto it = m.diagonal_begin(); it < m.diagonal_end(); ++it)
    raw.push_back(long(it.base() - m.data()));
  for (double const& x : ovra::diagonal(m)) counted.push_back(long(&x - m.data()));
  std::printf(
      "\"diagonal\": {\"rows\": %u, \"cols\": %u, \"ld\": %u, \"stride\": %td, \"end\": %ld, "
      "\"dim\": %u, \"raw\": %s, \"counted\": %s}\n",
      m.rows(), m.cols(), m.ld(), m.diagonal_begin().stride(),
      long(m.diagonal_end().base() - m.data()), m.dim(), list(raw).c_str(), list(counted).c_str());
}

}  // namespace

int main() {
  std::printf("{\n");
  dense1D_window();
  dense1D_growth();
  sub_matrix_extent();
  packed_layout();
  diagonal_walk();
  std::printf("}\n");
  return 0;
}
