// growing_matrix: columns appended one at a time, as they arrive from a stream of vectors
// (snapshots of a simulation, basis vectors of an iterative solver, ...), with the buffer's
// growth shown as it happens.
//
// An append that finds no spare column reserves max(2 x cols, 4) columns in a new buffer and
// copies the matrix there once; every other append writes only its new column. So n appends
// move the matrix O(log n) times. A handle taken before a move keeps the old buffer and the
// matrix as it was then: there is no copy-on-write, and nothing is shared by surprise.
#include <cstdio>
#include <ovra/ovra.hpp>

namespace {

// The next vector of the stream: a few samples of a travelling wave.
ovra::dense1D<double> next_snapshot(unsigned int t, unsigned int rows) {
  ovra::dense1D<double> v(rows);
  for (unsigned int i = 0; i < v.size(); ++i) v[i] = double(i) - 0.25 * t;
  return v;
}

}  // namespace

int main() {
  unsigned int const rows = 5, steps = 40;
  ovra::dense2D<double> history;
  ovra::dense2D<double> early;  // a handle taken along the way
  unsigned int moves = 0;

  for (unsigned int t = 0; t < steps; ++t) {
    double const* before = history.data();
    unsigned int const room = history.cols_capacity();
    if (!history.push_back(next_snapshot(t, rows))) {
      std::printf("out of memory at column %u\n", t);
      return 1;
    }
    if (history.data() != before) {
      ++moves;
      std::printf(
          "column %2u: no room (capacity %2u columns) -> moved to a new buffer with "
          "room for %2u columns\n",
          t, room, history.cols_capacity());
    }
    if (t == 9) early = history;  // shares the buffer: one more owner, no copy
  }
  std::printf("%u appends, %u moves; history is %u x %u with ld %u, room for %u columns\n", steps,
              moves, history.rows(), history.cols(), history.ld(), history.cols_capacity());

  // `early` was taken at 10 columns; the appends that followed moved `history` to new
  // buffers, and `early` kept the one it shared.
  std::printf("the handle taken at column 9 still sees %u x %u, and %s history's buffer\n",
              early.rows(), early.cols(),
              early.reserved_overlaps(history) ? "shares" : "no longer shares");

  // Knowing the final size beforehand, one reservation avoids every move.
  ovra::dense2D<double> planned;
  if (!planned.reserve(rows, steps)) return 1;
  double const* start = planned.data();
  for (unsigned int t = 0; t < steps; ++t)
    if (!planned.push_back(next_snapshot(t, rows))) return 1;
  std::printf("with reserve(%u, %u) first: %u appends, %s\n", rows, steps, steps,
              planned.data() == start ? "no move" : "moved");

  bool const same = planned.cols() == history.cols() && planned.rows() == history.rows();
  return same && early.cols() == 10 && planned.data() == start ? 0 : 1;
}
