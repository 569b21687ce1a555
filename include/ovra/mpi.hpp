// ovra/mpi.hpp — ovra containers sent, received, broadcast and summed over MPI (opt-in).
//
// Nothing in ovra includes this header; include it where ranks exchange containers, and link
// the CMake target `ovra::distributed` (or pkg-config's `ovra-distributed`). The caller
// initialises and finalises MPI.
//
//   ovra::mpi::send(x, dest, tag, comm)     x's shape, then its elements, to rank dest
//   ovra::mpi::recv(x, source, tag, comm)   the shape and elements a `send` sent
//   ovra::mpi::bcast(x, root, comm)         root's container to every rank (collective)
//   ovra::mpi::allreduce_sum(x, comm)       x ← the element-wise sum over the ranks (collective)
//
// for `dense1D<T, 8>`, `dense2D<T>` (any view) and `symmetric_full<T>`, T one of int,
// unsigned int, float, double, std::complex<double>. Elements travel as they lie: a matrix
// view whose ld exceeds its row count goes through a derived datatype that describes exactly
// its elements (one run of rows per column, ld apart), never through a packed copy, and the
// gaps between its columns are neither read nor written. Every datatype made is freed
// before the call returns.
//
// A receiving container that is empty takes the sender's shape (new storage of its own, as
// a sized constructor makes it); a non-empty one must have the sender's shape already.
//
// Results ([[nodiscard]] int): 0 on success; −i when argument i (counted from 1) is wrong,
// found before anything is sent or written (a rank out of range, a negative tag, a count
// beyond int, shapes that do not agree, an argument that differs between the ranks of a
// collective call); `no_storage` when a receiving container's storage
// cannot be had; otherwise the MPI error class of the failed call (returned only when the
// communicator's error handler returns errors: MPI's default handler ends the program). The
// collective calls agree on their result: every rank returns the same code, and no rank is
// left alone in a later step. A `recv` that refuses (wrong shape, no storage) still takes
// the sender's message off the wire and drops it, so the sender is never left blocked.
#ifndef OVRA_MPI_HPP
#define OVRA_MPI_HPP

#include <mpi.h>

#include <complex>
#include <type_traits>
#include <utility>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/detail/agree.hpp"
#include "ovra/detail/limits.hpp"
#include "ovra/symmetric.hpp"

/// Marks the entry points of libovra_distributed, the only symbols it exports.
#if defined(_WIN32)
#define OVRA_DISTRIBUTED_API
#else
#define OVRA_DISTRIBUTED_API __attribute__((visibility("default")))
#endif

namespace ovra {
namespace mpi {

/// The result when a receiving container's storage cannot be had; nothing was written.
constexpr int no_storage = ::ovra::detail::allocation_refused;

namespace detail {

/// The MPI datatype of one element. An element type without an entry stops the build here,
/// naming the set that has them.
template <class T>
MPI_Datatype element() {
  static_assert(::ovra::detail::dependent_false<T>::value,
                "ovra::mpi::detail::element has no entry for T: every element type of the "
                "published set needs an MPI datatype here; the set is" OVRA_DETAIL_SET_TEXT(
                    OVRA_ELEMENT_TYPES));
  return MPI_DATATYPE_NULL;
}
/// \cond
template <>
inline MPI_Datatype element<int>() {
  return MPI_INT;
}
template <>
inline MPI_Datatype element<unsigned int>() {
  return MPI_UNSIGNED;
}
template <>
inline MPI_Datatype element<float>() {
  return MPI_FLOAT;
}
template <>
inline MPI_Datatype element<double>() {
  return MPI_DOUBLE;
}
template <>
inline MPI_Datatype element<std::complex<double>>() {
  return MPI_C_DOUBLE_COMPLEX;
}
/// \endcond

/// A number for each element type, compared between the ranks of a collective call.
template <class T>
constexpr int element_code() noexcept {
  return std::is_same<T, int>::value            ? 1
         : std::is_same<T, unsigned int>::value ? 2
         : std::is_same<T, float>::value        ? 3
         : std::is_same<T, double>::value       ? 4
                                                : 5;
}

/// 0 for MPI_SUCCESS, otherwise the error class of an MPI return code.
inline int error_class(int rc) noexcept {
  if (rc == MPI_SUCCESS) return 0;
  int cls = rc;
  MPI_Error_class(rc, &cls);
  return cls == 0 ? rc : cls;
}

/// \brief The elements of one container as (address, count, datatype); a derived datatype
/// made for it is freed with the object.
class layout {
 public:
  layout() = default;
  layout(layout const&) = delete;
  layout& operator=(layout const&) = delete;
  ~layout() {
    if (made_ != MPI_DATATYPE_NULL) MPI_Type_free(&made_);
  }
  /// `n` contiguous elements at `p`; false when n passes int.
  template <class T>
  bool contiguous(T const* p, unsigned int n) noexcept {
    if (!::ovra::detail::fits_int(n)) return false;
    data_ = const_cast<T*>(p);
    count_ = int(n);
    type_ = element<T>();
    return true;
  }
  /// `cols` runs of `rows` elements, `ld` apart, from `p`: one committed vector datatype
  /// (count 1) when there is more than one column; false when a count passes int or the
  /// type cannot be made.
  template <class T>
  bool columns(T const* p, unsigned int rows, unsigned int cols, unsigned int ld) noexcept {
    if (cols <= 1 || ld == rows) {
      unsigned long long const n = 1ull * rows * cols;
      if (::ovra::detail::fits_int(n)) return contiguous(p, unsigned(n));
    }
    if (!::ovra::detail::fits_int(rows) || !::ovra::detail::fits_int(cols) ||
        !::ovra::detail::fits_int(ld))
      return false;
    data_ = const_cast<T*>(p);
    if (MPI_Type_vector(int(cols), int(rows), int(ld), element<T>(), &made_) != MPI_SUCCESS)
      return false;
    if (MPI_Type_commit(&made_) != MPI_SUCCESS) return false;
    type_ = made_;
    count_ = 1;
    return true;
  }
  /// The first element's address.
  void* data() const noexcept { return data_; }
  /// How many `type()` items.
  int count() const noexcept { return count_; }
  /// The datatype of one item.
  MPI_Datatype type() const noexcept { return type_; }

 private:
  void* data_ = nullptr;
  int count_ = 0;
  MPI_Datatype type_ = MPI_DATATYPE_NULL;
  MPI_Datatype made_ = MPI_DATATYPE_NULL;
};

/// A container's shape as it travels: rows and columns (a vector is n × 1, a packed matrix
/// n × n).
struct shape {
  unsigned int rows = 0;  ///< rows (a vector's length)
  unsigned int cols = 0;  ///< columns (1 for a vector)
  /// Both counts equal.
  bool operator==(shape const& s) const noexcept { return rows == s.rows && cols == s.cols; }
  /// A count differs.
  bool operator!=(shape const& s) const noexcept { return !(*this == s); }
  /// No elements.
  bool empty() const noexcept { return rows == 0 || cols == 0; }
};

/// What `elements_at` gives for a shape that no container of the kind has.
constexpr unsigned long long no_such_shape = ~0ull;

/// The element type of a container.
template <class C>
using element_of = std::remove_const_t<std::remove_pointer_t<decltype(std::declval<C&>().data())>>;

/// \name What the calls need of each container kind: its shape, the count of elements it
/// holds at a shape, its elements' layout, and new storage of a given shape (false when it
/// cannot be had).
///@{
template <class T>
shape shape_of(dense1D<T, 8> const& x) noexcept {
  return {x.size(), x.empty() ? 0u : 1u};
}
template <class T>
bool describe(dense1D<T, 8> const& x, layout& l) noexcept {
  return l.contiguous(x.data(), x.size());
}
template <class T>
bool make(dense1D<T, 8>& x, shape s) {
  dense1D<T, 8> fresh(s.rows);
  if (fresh.size() != s.rows) return false;
  x = fresh;
  return true;
}

template <class T>
unsigned long long elements_at(dense1D<T, 8> const&, shape s) noexcept {
  return s.cols == 1 || (s.cols == 0 && s.rows == 0) ? s.rows : no_such_shape;
}

template <class T>
shape shape_of(dense2D<T> const& x) noexcept {
  return x.empty() ? shape{} : shape{x.rows(), x.cols()};
}
template <class T>
unsigned long long elements_at(dense2D<T> const&, shape s) noexcept {
  return 1ull * s.rows * s.cols;
}
template <class T>
bool describe(dense2D<T> const& x, layout& l) noexcept {
  if (x.empty()) return l.contiguous(x.data(), 0);
  return x.ld() >= x.rows() && l.columns(x.data(), x.rows(), x.cols(), x.ld());
}
template <class T>
bool make(dense2D<T>& x, shape s) {
  dense2D<T> fresh(s.rows, s.cols);
  if (fresh.rows() != s.rows || fresh.cols() != s.cols) return false;
  x = fresh;
  return true;
}

template <class T>
shape shape_of(symmetric_full<T> const& x) noexcept {
  return {x.dim(), x.dim()};
}
template <class T>
unsigned long long elements_at(symmetric_full<T> const&, shape s) noexcept {
  return s.rows == s.cols ? 1ull * s.rows * (s.rows + 1ull) / 2 : no_such_shape;
}
template <class T>
bool describe(symmetric_full<T> const& x, layout& l) noexcept {
  return l.contiguous(x.data(), x.as_vector().size());
}
template <class T>
bool make(symmetric_full<T>& x, shape s) {
  symmetric_full<T> fresh(s.rows);
  if (fresh.dim() != s.rows) return false;
  x = fresh;
  return true;
}
///@}

/// Whether `r` names a rank of `comm`.
inline bool is_rank(int r, MPI_Comm comm) noexcept {
  int size = 0;
  MPI_Comm_size(comm, &size);
  return r >= 0 && r < size;
}

/// The receiving side's verdict on an incoming shape: 0, −1 for a non-empty container of
/// another shape or a layout beyond int, `no_storage` when an empty one cannot be given it.
template <class C>
int accept(C& x, shape incoming, layout& l) {
  shape const own = shape_of(x);
  if (!own.empty() && own != incoming) return -1;
  if (own.empty() && !incoming.empty() && !make(x, incoming)) return no_storage;
  return describe(x, l) ? 0 : -1;
}

/// Takes a matched message off the wire without keeping it: receives it whole (`probed` is
/// the status its probe gave) into scratch addresses that need no storage of their own, and
/// throws it away. Defined in libovra_distributed.
OVRA_DISTRIBUTED_API void drop(MPI_Message& message, MPI_Status const& probed) noexcept;

template <class C>
int send(C const& x, int dest, int tag, MPI_Comm comm) {
  if (!is_rank(dest, comm)) return -2;
  if (tag < 0) return -3;
  layout l;
  shape const s = shape_of(x);
  if (!describe(x, l)) return -1;
  unsigned int const head[2] = {s.rows, s.cols};
  if (int rc = error_class(MPI_Send(head, 2, MPI_UNSIGNED, dest, tag, comm))) return rc;
  return error_class(MPI_Send(l.data(), l.count(), l.type(), dest, tag, comm));
}

/// The size in bytes of a probed message (−1 when MPI cannot count it in bytes).
inline long long probed_bytes(MPI_Status const& status) noexcept {
  MPI_Count bytes = 0;
  if (MPI_Get_elements_x(&status, MPI_BYTE, &bytes) != MPI_SUCCESS || bytes == MPI_UNDEFINED)
    return -1;
  return static_cast<long long>(bytes);
}

template <class C>
int recv(C& x, int source, int tag, MPI_Comm comm) {
  if (source != MPI_ANY_SOURCE && !is_rank(source, comm)) return -2;
  if (tag < 0 && tag != MPI_ANY_TAG) return -3;
  // Both messages are probed before they are received, so that one of the wrong size is
  // taken off the wire whole (never into a shorter receive) and x is not touched.
  MPI_Message message;
  MPI_Status status;
  if (int rc = error_class(MPI_Mprobe(source, tag, comm, &message, &status))) return rc;
  unsigned int head[2] = {0, 0};
  if (probed_bytes(status) != static_cast<long long>(sizeof head)) {
    drop(message, status);
    return -1;
  }
  if (int rc = error_class(MPI_Mrecv(head, 2, MPI_UNSIGNED, &message, &status))) return rc;
  // The elements follow from the same sender with the same tag (MPI keeps their order).
  if (int rc = error_class(MPI_Mprobe(status.MPI_SOURCE, status.MPI_TAG, comm, &message, &status)))
    return rc;
  shape const incoming{head[0], head[1]};
  unsigned long long const count = elements_at(x, incoming);
  layout l;
  constexpr unsigned long long size = sizeof(element_of<C>);
  long long const bytes = probed_bytes(status);
  bool const fits = count != no_such_shape && count <= (~0ull >> 1) / size && bytes >= 0 &&
                    static_cast<unsigned long long>(bytes) == count * size;
  int const verdict = fits ? accept(x, incoming, l) : -1;
  if (verdict != 0) {
    drop(message, status);
    return verdict;
  }
  return error_class(MPI_Mrecv(l.data(), l.count(), l.type(), &message, &status));
}

template <class C>
int bcast(C& x, int root, MPI_Comm comm) {
  // The root first, on every rank: a root out of range or named otherwise on one rank is
  // refused everywhere, before anything is broadcast from it.
  int code = is_rank(root, comm) ? 0 : -2;
  if ((code = agree(code, {{root, -2}, {element_code<element_of<C>>(), -1}}, comm)) != 0)
    return code;
  int rank = 0;
  MPI_Comm_rank(comm, &rank);
  layout l;
  shape const s = shape_of(x);
  unsigned int head[3] = {s.rows, s.cols, 0};
  if (rank == root) head[2] = describe(x, l) ? 0u : 1u;
  if (int rc = error_class(MPI_Bcast(head, 3, MPI_UNSIGNED, root, comm))) return agree(rc, comm);
  if (head[2] != 0) return -1;  // root's container cannot travel: refused everywhere
  // An empty receiver's new storage goes into a second handle, and into x only once every
  // rank has agreed: a refusal elsewhere leaves x as it was.
  C target = x;
  int const verdict = rank == root ? 0 : accept(target, shape{head[0], head[1]}, l);
  if ((code = agree(verdict, comm)) != 0) return code;
  code = agree(error_class(MPI_Bcast(l.data(), l.count(), l.type(), root, comm)), comm);
  if (code == 0) x = target;
  return code;
}

/// allreduce_sum of a matrix column by column (a strided view on some rank).
template <class T>
int sum_columns(dense2D<T>& x, MPI_Comm comm) {
  int rc = 0;
  for (unsigned int j = 0; j < x.cols() && rc == 0; ++j)
    rc = error_class(MPI_Allreduce(MPI_IN_PLACE, x.data() + std::size_t(j) * x.ld(), int(x.rows()),
                                   element<T>(), MPI_SUM, comm));
  return agree(rc, comm);
}
/// Not reached: a strided view has more than one column, and a vector or a packed matrix
/// whose element count matches it has not (the counts are agreed first).
template <class C>
int sum_columns(C&, MPI_Comm comm) {
  return agree(-1, comm);
}

template <class C>
int allreduce_sum(C& x, MPI_Comm comm) {
  using T = element_of<C>;
  shape const s = shape_of(x);
  layout l;
  bool const described = describe(x, l);
  // The counts, the type and the layouts of every rank, in one allreduce. MPI's sum is
  // defined on the predefined types, so a strided view is summed column by column, and
  // then every rank sums column by column, whatever its own layout: every rank makes the
  // same allreduce calls.
  agreement matched;
  matched.add(s.rows, -1)
      .add(s.cols, -1)
      .add(static_cast<long long>(elements_at(x, s)), -1)
      .add(element_code<T>(), -1)
      .add(described && l.type() != element<T>(), 0);
  int const code = matched(described ? 0 : -1, comm);
  if (code != 0 || s.empty()) return code;
  if (matched.largest(4) != 0) return sum_columns(x, comm);
  return agree(
      error_class(MPI_Allreduce(MPI_IN_PLACE, l.data(), l.count(), l.type(), MPI_SUM, comm)), comm);
}

}  // namespace detail

/// \name Point to point. REQUIRES: the ranks' calls pair up as MPI's send and receive do.
///@{

/// \brief Sends x's shape and elements to rank `dest` with `tag`; x is only read.
///
/// −2 when dest is not a rank of comm, −3 for a negative tag, −1 when a count passes int.
/// Communicates two messages (the shape, then the elements), blocking as MPI_Send does.
template <class T>
[[nodiscard]] int send(dense1D<T, 8> const& x, int dest, int tag, MPI_Comm comm) {
  return detail::send(x, dest, tag, comm);
}
/// \brief As `send` for a vector; a view travels through a derived datatype, no copy.
template <class T>
[[nodiscard]] int send(dense2D<T> const& x, int dest, int tag, MPI_Comm comm) {
  return detail::send(x, dest, tag, comm);
}
/// \brief As `send` for a vector; the packed entries travel as they lie.
template <class T>
[[nodiscard]] int send(symmetric_full<T> const& x, int dest, int tag, MPI_Comm comm) {
  return detail::send(x, dest, tag, comm);
}

/// \brief Receives what a `send` from `source` (or MPI_ANY_SOURCE) with `tag` (or
/// MPI_ANY_TAG) sent, into x: an empty x gets the sender's shape, a non-empty one must have
/// it already (else −1, nothing written, the message dropped).
///
/// Both messages are probed first: −1 too when the elements that follow the shape are not
/// as many as the shape gives x's kind (rows × cols; one column for a vector; n(n + 1)/2
/// for an n × n packed matrix), the message dropped whole and x unchanged; a shape message
/// that is not two counts is −1 too, dropped alone (what follows it is the next message). −2
/// when source is not a rank of comm, −3 for a bad tag, `no_storage` when an empty x cannot
/// get storage (message dropped). Invalidates x's handles' view of its old storage
/// only when x was empty.
template <class T>
[[nodiscard]] int recv(dense1D<T, 8>& x, int source, int tag, MPI_Comm comm) {
  return detail::recv(x, source, tag, comm);
}
/// \brief As `recv` for a vector; a view receives through a derived datatype, its gap
/// elements untouched.
template <class T>
[[nodiscard]] int recv(dense2D<T>& x, int source, int tag, MPI_Comm comm) {
  return detail::recv(x, source, tag, comm);
}
/// \brief As `recv` for a vector, into a packed symmetric matrix.
template <class T>
[[nodiscard]] int recv(symmetric_full<T>& x, int source, int tag, MPI_Comm comm) {
  return detail::recv(x, source, tag, comm);
}
///@}

/// \name Collectives: every rank of comm calls them and every rank returns the same code.
///@{

/// \brief Root's x to every rank: an empty x gets root's shape, a non-empty one must have it
/// (else −1 everywhere, nothing written anywhere).
///
/// −2 everywhere when root is not a rank of comm on some rank or is not the same on every
/// rank, −1 when the element types differ (both found before anything is broadcast);
/// `no_storage` everywhere when any rank's x cannot get storage, every x then as it was (an
/// empty one stays empty, also on the ranks that had storage for it). Communicates the root
/// (one allreduce), the shape (one broadcast), the ranks' verdicts (one allreduce), then the
/// elements (one broadcast) and their outcome (one allreduce).
template <class T>
[[nodiscard]] int bcast(dense1D<T, 8>& x, int root, MPI_Comm comm) {
  return detail::bcast(x, root, comm);
}
/// \brief As `bcast` for a vector.
template <class T>
[[nodiscard]] int bcast(dense2D<T>& x, int root, MPI_Comm comm) {
  return detail::bcast(x, root, comm);
}
/// \brief As `bcast` for a vector.
template <class T>
[[nodiscard]] int bcast(symmetric_full<T>& x, int root, MPI_Comm comm) {
  return detail::bcast(x, root, comm);
}

/// \brief x ← the sum of every rank's x, element by element, in place.
///
/// −1 everywhere when the ranks' shapes, element counts or element types differ (nothing
/// written); the layouts may differ. Communicates one allreduce of the shapes and verdicts,
/// then the elements: one allreduce, or one per column on every rank when any rank's x is a
/// strided view (MPI defines its sum on predefined types only), then one of the outcome.
template <class T>
[[nodiscard]] int allreduce_sum(dense1D<T, 8>& x, MPI_Comm comm) {
  return detail::allreduce_sum(x, comm);
}
/// \brief As `allreduce_sum` for a vector.
template <class T>
[[nodiscard]] int allreduce_sum(dense2D<T>& x, MPI_Comm comm) {
  return detail::allreduce_sum(x, comm);
}
/// \brief As `allreduce_sum` for a vector: the packed entries are summed.
template <class T>
[[nodiscard]] int allreduce_sum(symmetric_full<T>& x, MPI_Comm comm) {
  return detail::allreduce_sum(x, comm);
}
///@}

}  // namespace mpi
}  // namespace ovra

#endif  // OVRA_MPI_HPP
