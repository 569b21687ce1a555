// budgeted_walk: visit a large matrix in chunks of whole columns, each chunk chosen by
// segments_fitting_in so that it fits a memory budget — the way a program streams a matrix
// to a device, a file or a cache-sized kernel.
//
// The same loop walks a strided dense2D view and a packed symmetric_full: the traversal
// protocol is one for every matrix class. Each chunk's columns are reached through their
// segment records; the walk checks that it visits every stored entry exactly once, and
// compares what the library counted for each chunk with the storage it really spans.
//
// For the packed matrix the two differ: segments_fitting_in counts the k columns from
// first_col with lengths r, r - 1, ... (r = columns left), not with their stored lengths
// first_col + 1, first_col + 2, ..., so early chunks use less than the budget and late
// chunks more. The table shows it; a caller that must never exceed the budget checks the
// chunk's real size from the records, as this walk does.
#include <cstdio>
#include <ovra/ovra.hpp>

namespace {

struct walk_report {
  unsigned int chunks = 0;
  unsigned int narrowest = ~0u, widest = 0;
  unsigned long long entries = 0;  // entries actually visited
  unsigned long long largest = 0;  // bytes of the largest chunk's column storage
  double checksum = 0.0;
};

// Walks m from column 0 in chunks of whole columns that fit into `budget` bytes;
// `column_bytes(record)` is the storage one column occupies. With `table`, prints one line
// per chunk.
template <class Matrix, class ColumnBytes>
bool walk(Matrix& m, unsigned int budget, ColumnBytes column_bytes, walk_report& r, bool table) {
  unsigned int first = m.first_index();
  while (first < m.past_index()) {
    unsigned int counted = 0;
    unsigned int const k = m.segments_fitting_in(budget, first, counted);
    if (k == 0) return false;  // the budget does not hold even one column
    unsigned long long bytes = 0;
    for (auto col = m[first]; col.index() < first + k; ++col) {
      for (auto x : col) r.checksum += x;
      r.entries += col.size();
      bytes += column_bytes(col);
    }
    if (table)
      std::printf("  columns %4u to %4u: counted %6u entries, stored %6llu entries, %7llu bytes\n",
                  first, first + k - 1, counted, bytes / sizeof(*m.data()), bytes);
    ++r.chunks;
    if (k < r.narrowest) r.narrowest = k;
    if (k > r.widest) r.widest = k;
    if (bytes > r.largest) r.largest = bytes;
    first += k;
  }
  return true;
}

void print(char const* what, unsigned int budget, walk_report const& r) {
  std::printf(
      "%s: %u chunks of %u to %u columns, %llu entries visited, largest chunk %llu "
      "bytes (budget %u)\n",
      what, r.chunks, r.narrowest, r.widest, r.entries, r.largest, budget);
}

}  // namespace

int main() {
  unsigned int const budget = 1u << 20;  // 1 MiB

  // A 3000 x 800 matrix (19 MB) and a view of its first 2000 rows: the view's columns hold
  // 2000 entries but lie ld = 3000 elements apart, and the budget is charged the full stride.
  ovra::dense2D<double> big(3000, 800, 1.0);
  if (big.empty()) return 1;
  ovra::dense2D<double> top = big.sub_matrix(0, 0, 2000, 800);
  walk_report dense;
  bool ok = walk(
      top, budget, [&](auto) { return top.ld() * sizeof(double); }, dense, false);
  print("dense2D view 2000 x 800, ld 3000", budget, dense);
  ok = ok && dense.entries == top.entries() && dense.checksum == top.entries();

  // A packed symmetric matrix of order 1200 (5.8 MB): column j holds j + 1 entries, so the
  // chunks get narrower as the walk moves right.
  ovra::symmetric_full<double> s(1200, 1.0);
  if (s.dim() != 1200) return 1;
  walk_report packed;
  std::printf("symmetric_full 1200 x 1200, packed, chunk by chunk:\n");
  ok = ok && walk(
                 s, budget, [](auto col) { return col.size() * sizeof(double); }, packed, true);
  print("symmetric_full 1200 x 1200, packed", budget, packed);
  ok = ok && packed.entries == s.entries() && packed.checksum == s.entries();

  std::printf(ok ? "every stored entry visited exactly once\n" : "walk incomplete\n");
  return ok ? 0 : 1;
}
