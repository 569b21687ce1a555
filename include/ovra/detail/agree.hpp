// ovra/detail/agree.hpp — the one rule by which the ranks of a collective call reach the same
// result: every rank's local outcome and every argument that must be equal on all of them,
// combined in one small allreduce (internal to the distributed layer).
//
// A collective entry point checks its arguments locally, names the arguments that must match
// between the ranks (global sizes, blocks, roots, options, a path's fingerprint) with the code
// it returns when one does not, and calls `agree` once before any engine call. The result is
// the same on every rank, so every rank takes the same branch afterwards and none is left alone
// in a later collective. The same rule for file operations is `agree(io_result, comm)`: the
// message of the lowest rank that failed, on every rank.
//
// Codes: 0 is success, a negative code a refusal (the most negative of the ranks' wins, as the
// later argument), a positive code the layer below's error (the largest wins when no rank has a
// negative code).
#ifndef OVRA_DETAIL_AGREE_HPP
#define OVRA_DETAIL_AGREE_HPP

#include <mpi.h>

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string>

#include "ovra/io_result.hpp"

namespace ovra {
namespace mpi {
namespace detail {

/// A value that must be equal on every rank of a collective call, and the code the call
/// returns everywhere when it is not.
struct must_match {
  long long value;  ///< this rank's value
  int code;         ///< the refusal when the ranks' values differ (negative; 0: may differ)
};

/// The most values one agreement compares.
constexpr std::size_t most_matched = 24;

/// The combination behind the `agree` forms over `count` values at `matched` (at most
/// `most_matched` are compared), the largest of each value over the ranks into `largest` when
/// it is not null. Collective.
inline int agree_values_(int code, must_match const* matched, std::size_t count, MPI_Comm comm,
                         long long* largest = nullptr) noexcept {
  if (comm == MPI_COMM_NULL) return code;
  if (count > most_matched) count = most_matched;
  // Every slot is reduced by MPI_MAX: a value and its complement (~v, which falls as v rises
  // and never overflows) give the largest and the smallest value at once; the codes go as the
  // magnitude of the most negative one and the largest positive one. Every rank reduces all
  // the slots, whatever its count, so that ranks that compare different counts of values (a
  // fault of the call, not of its caller) still meet in one allreduce and refuse together.
  constexpr std::size_t counted = 2 * most_matched, negative = counted + 2, positive = negative + 1;
  long long slots[positive + 1] = {}, most[positive + 1] = {};
  for (std::size_t k = 0; k < count; ++k) {
    slots[2 * k] = matched[k].value;
    slots[2 * k + 1] = ~matched[k].value;
  }
  slots[counted] = static_cast<long long>(count);
  slots[counted + 1] = ~static_cast<long long>(count);
  slots[negative] = code < 0 ? -static_cast<long long>(code) : 0;
  slots[positive] = code > 0 ? code : 0;
  if (MPI_Allreduce(slots, most, int(positive + 1), MPI_LONG_LONG, MPI_MAX, comm) != MPI_SUCCESS)
    return code;
  if (most[counted] != ~most[counted + 1]) return -1;
  if (largest)
    for (std::size_t k = 0; k < count; ++k) largest[k] = most[2 * k];
  long long refusal = most[negative];
  for (std::size_t k = 0; k < count; ++k)
    if (most[2 * k] != ~most[2 * k + 1] && -static_cast<long long>(matched[k].code) > refusal)
      refusal = -static_cast<long long>(matched[k].code);
  return refusal > 0 ? int(-refusal) : int(most[positive]);
}

/// \brief The code every rank of `comm` returns: `code` combined over the ranks, or the code
/// of a value of `matched` that differs between them, whichever is the more negative.
/// Collective (one allreduce of 2·most_matched + 4 integers); MPI_COMM_NULL has no ranks to
/// ask, and `code` stands alone.
///
/// REQUIRES: every rank passes the same values in the same order, at most `most_matched` (a
/// count that differs between the ranks is −1 on every rank).
inline int agree(int code, std::initializer_list<must_match> matched, MPI_Comm comm) noexcept {
  return agree_values_(code, matched.begin(), matched.size(), comm);
}

/// The code every rank of `comm` returns for the local `code` (see above). Collective.
inline int agree(int code, MPI_Comm comm) noexcept { return agree_values_(code, nullptr, 0, comm); }

/// Whether each of `values` is the same on every rank of `comm`. Collective (one allreduce).
/// REQUIRES: as `agree`.
inline bool same_everywhere(std::initializer_list<long long> values, MPI_Comm comm) noexcept {
  must_match slots[most_matched] = {};
  std::size_t k = 0;
  for (long long v : values)
    if (k < most_matched) slots[k++] = {v, -1};
  return agree_values_(0, slots, k, comm) == 0;
}

/// A 64-bit fingerprint (FNV-1a) of `n` bytes at `p`.
inline long long fingerprint_bytes_(void const* p, std::size_t n) noexcept {
  unsigned char const* const bytes = static_cast<unsigned char const*>(p);
  std::uint64_t h = 14695981039346656037ull;
  for (std::size_t k = 0; k < n; ++k) h = (h ^ bytes[k]) * 1099511628211ull;
  long long v;
  std::memcpy(&v, &h, sizeof v);
  return v;
}

/// A fingerprint of a text, for comparing paths, names and options between the ranks.
inline long long fingerprint(std::string const& text) noexcept {
  return fingerprint_bytes_(text.data(), text.size());
}

/// \brief The values a collective call compares between the ranks, gathered one by one (a
/// call's arguments in order), then agreed together with its local code in one allreduce.
class agreement {
 public:
  /// Adds a value that must match, with the code returned when it does not (0: may differ,
  /// its largest over the ranks is read back with `largest`). Beyond `most_matched` values,
  /// later ones are not compared.
  agreement& add(long long value, int code) noexcept {
    if (count_ < most_matched) values_[count_++] = {value, code};
    return *this;
  }
  /// Adds the bytes of a value (a scalar, an enumerator) as one fingerprint.
  template <class V>
  agreement& add_bits(V const& value, int code) noexcept {
    return add(fingerprint_bytes_(&value, sizeof(V)), code);
  }
  /// The code every rank returns (see `agree`). Collective over comm.
  int operator()(int code, MPI_Comm comm) noexcept {
    return agree_values_(code, values_, count_, comm, largest_);
  }
  /// The largest over the ranks of the k-th value added, once agreed.
  long long largest(std::size_t k) const noexcept { return k < count_ ? largest_[k] : 0; }

 private:
  must_match values_[most_matched] = {};
  long long largest_[most_matched] = {};
  std::size_t count_ = 0;
};

/// The longest message `agree` carries from one rank to the others; a longer one is cut there.
constexpr std::size_t most_message = 4096;

/// \brief The same io_result on every rank of `comm`: success when every rank succeeded,
/// otherwise the failure of the lowest rank that failed, its message on every rank. Collective
/// (one allreduce; one broadcast more on failure). MPI_COMM_NULL: `r` stands alone.
inline io_result agree(io_result const& r, MPI_Comm comm) {
  if (comm == MPI_COMM_NULL) return r;
  int size = 0, rank = 0;
  MPI_Comm_size(comm, &size);
  MPI_Comm_rank(comm, &rank);
  int const mine = r.ok() ? size : rank;
  int first = size;
  if (MPI_Allreduce(&mine, &first, 1, MPI_INT, MPI_MIN, comm) != MPI_SUCCESS)
    return r.ok() ? io_result::failure("cannot agree on the outcome between the ranks") : r;
  if (first == size) return io_result();
  // A fixed buffer: no rank can fail to take part for want of storage.
  char text[most_message + 1] = {};
  if (rank == first) {
    std::size_t const length =
        r.message().size() < most_message ? r.message().size() : most_message;
    std::memcpy(text, r.message().data(), length);
  }
  MPI_Bcast(text, int(most_message), MPI_CHAR, first, comm);
  return io_result::failure(text);
}

}  // namespace detail
}  // namespace mpi
}  // namespace ovra

#endif  // OVRA_DETAIL_AGREE_HPP
