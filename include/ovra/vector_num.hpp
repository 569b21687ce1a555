// ovra/vector_num.hpp — the shared, aligned, growable element buffer.
//
// `vector_num<T, A>` is the one kind of element storage in ovra: a counted heap object that
// owns (or wraps) one contiguous array of elements. It knows only its capacity; every
// container that shares it keeps its own window (start, length) on it. Growth replaces the
// storage of the buffer object itself, so every container on the buffer sees the new
// storage at once; only the leading elements that the growing caller names are carried
// over.
//
// Owned storage comes from the aligned block scheme: for n elements of size s on a boundary
// B = max(A, s), n * s + (B - 1) bytes are taken from `__vector_num_alloc`, the element
// pointer is rounded up to B, and the distance is kept in `__block_offset` so that the block
// can be given back. `detail::borrowed_storage` (0xFFFF) in `__block_offset` marks memory
// that belongs to the caller and is never freed.
#ifndef OVRA_VECTOR_NUM_HPP
#define OVRA_VECTOR_NUM_HPP

#include <complex>
#include <cstdint>
#include <iterator>
#include <type_traits>

#include "ovra/detail/published.hpp"
#include "ovra/memory.hpp"

namespace ovra {

template <class T, unsigned int A>
class dense1D;

namespace detail {

template <class T, unsigned int A>
class growth;

/// The `__block_offset` of storage that belongs to the caller: never freed, and copied into
/// owned storage by the first growth. Owned storage has an offset below its boundary (16).
inline constexpr unsigned short borrowed_storage = 0xFFFF;

// Bulk fill and copy, one overload of each per element type of the published set, compiled
// into the library with its own optimisation flags so that long runs go at the speed of the
// memory. `fill_n(p, n, value)` sets `n` elements from `p` on to `value`;
// `copy_n(from, n, to)` copies `n` elements bit for bit from `from` to `to`.
// REQUIRES (copy_n): the two ranges do not overlap.
#define OVRA_DETAIL_BULK(T)                                     \
  OVRA_API void fill_n(T* p, unsigned int n, T value) noexcept; \
  OVRA_API void copy_n(T const* from, unsigned int n, T* to) noexcept;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_BULK)
#undef OVRA_DETAIL_BULK

/// Copies `cols` columns of `rows` elements from a layout with column stride `from_ld` into
/// one with stride `to_ld`; one run when both layouts are contiguous over the block.
template <class T>
void copy_block(T const* from, unsigned int from_ld, T* to, unsigned int to_ld, unsigned int rows,
                unsigned int cols) noexcept {
  if (rows == 0 || cols == 0) return;
  if (from_ld == rows && to_ld == rows) {
    copy_n(from, rows * cols, to);
    return;
  }
  for (unsigned int j = 0; j < cols; ++j) copy_n(from + j * from_ld, rows, to + j * to_ld);
}

/// Storage boundary for elements of type T under the alignment argument A.
template <class T, unsigned int A>
constexpr unsigned int boundary() noexcept {
  return A > sizeof(T) ? A : static_cast<unsigned int>(sizeof(T));
}

}  // namespace detail

/// \brief Reference-counted, aligned, growable element buffer.
///
/// A buffer is without storage, with owned storage (an aligned heap block), or with caller
/// storage (never freed; copied into owned storage by the first growth). It has no used
/// length: `size()` and `capacity()` are both its capacity. Buffers are shared through
/// `Ptr` and are never copied as values.
template <class T, unsigned int A = 8>
class OVRA_API vector_num : public kelt::ref_counted {
  static_assert(detail::is_element_type<T>::value && A == 8,
                "ovra::vector_num<T, A> is built for A = 8 and T one of:" OVRA_DETAIL_SET_TEXT(
                    OVRA_ELEMENT_TYPES));

 public:
  /// The largest capacity a growth may reach.
  static constexpr unsigned int capacity_limit = detail::max_count / sizeof(T);

  /// No storage; owner count 0.
  vector_num() noexcept : __data(nullptr), __capacity(0), __block_offset(0) {}

  /// Storage for `n` elements (uninitialised), grown with factor 1: capacity `n`, at least 2
  /// when `n` > 0, possibly one spare element for 4-byte types. On heap exhaustion the
  /// buffer stays without storage; nothing is thrown.
  explicit vector_num(unsigned int n);

  /// As `vector_num(n)`, then the first `n` elements set to `value` when the storage was had.
  vector_num(unsigned int n, T value);

  /// Wraps the caller's array of `n` elements: nothing is allocated or copied, and the
  /// array is never freed. REQUIRES: the array outlives every use of the buffer; `p` is not
  /// null when `n` > 0.
  OVRA_CHECKED_INLINE vector_num(unsigned int n, T* p) noexcept
      : __data(p), __capacity(n), __block_offset(detail::borrowed_storage) {
    OVRA_CHECK(p != nullptr || n == 0);
  }

  /// Not copyable: a buffer is shared through `Ptr`; contents are duplicated only by the
  /// containers' explicit `copy` and `reallocate`.
  vector_num(vector_num const&) = delete;
  /// Not assignable, for the same reason.
  vector_num& operator=(vector_num const&) = delete;

  /// Releases the storage (an owned block is freed, caller memory left alone).
  ~vector_num() override;

  /// Releases the storage and leaves the buffer without storage. Containers that still use
  /// the buffer keep their windows but must not touch their elements afterwards.
  void clear() noexcept { __clear_array(); }

  /// \name Element access (tested only in checked mode)
  /// The range covers the whole capacity. Pointers, references and iterators reach the
  /// current storage: a growth or `clear()` of the buffer, through any container on it,
  /// leaves them dangling.
  ///@{

  /// Element `i` of the storage. REQUIRES: `i` < `capacity()`.
  OVRA_CHECKED_INLINE T& operator[](unsigned int i) noexcept {
    OVRA_CHECK(i < capacity());
    return __data[i];
  }
  /// A copy of element `i`. REQUIRES: `i` < `capacity()`.
  OVRA_CHECKED_INLINE T operator[](unsigned int i) const noexcept {
    OVRA_CHECK(i < capacity());
    return __data[i];
  }
  /// The first element of the storage; null when there is none.
  T* begin() noexcept { return __data; }
  /// The first element of the storage; null when there is none.
  T* data() noexcept { return __data; }
  /// The first element, read-only; null when there is no storage.
  T const* begin() const noexcept { return __data; }
  /// The first element, read-only; null when there is no storage.
  T const* cbegin() const noexcept { return __data; }
  /// The first element, read-only; null when there is no storage.
  T const* data() const noexcept { return __data; }
  /// The first element, read-only; null when there is no storage.
  T const* cdata() const noexcept { return __data; }
  /// One past the whole capacity, a spare 4-byte element included.
  T* end() noexcept { return __data + __capacity; }
  /// One past the whole capacity, read-only.
  T const* end() const noexcept { return __data + __capacity; }
  /// One past the whole capacity, read-only.
  T const* cend() const noexcept { return __data + __capacity; }
  /// Reverse walk from the last element of the capacity.
  std::reverse_iterator<T*> rbegin() noexcept { return std::reverse_iterator<T*>(end()); }
  /// End of the reverse walk (before the first element).
  std::reverse_iterator<T*> rend() noexcept { return std::reverse_iterator<T*>(begin()); }
  /// Reverse walk from the last element of the capacity, read-only.
  std::reverse_iterator<T const*> rbegin() const noexcept {
    return std::reverse_iterator<T const*>(end());
  }
  /// Reverse walk from the last element of the capacity, read-only.
  std::reverse_iterator<T const*> crbegin() const noexcept { return rbegin(); }
  /// End of the read-only reverse walk.
  std::reverse_iterator<T const*> rend() const noexcept {
    return std::reverse_iterator<T const*>(begin());
  }
  /// End of the read-only reverse walk.
  std::reverse_iterator<T const*> crend() const noexcept { return rend(); }
  ///@}

  /// The capacity, in elements (the same number as `capacity()`).
  unsigned int size() const noexcept { return __capacity; }
  /// The capacity, in elements.
  unsigned int capacity() const noexcept { return __capacity; }
  /// Whether the storage belongs to the caller (it is never freed).
  bool is_borrowed() const noexcept { return __block_offset == detail::borrowed_storage; }

  /// \brief Makes room for `n` elements.
  ///
  /// Does nothing when the capacity is already `n` or more; otherwise grows with request
  /// `n`, carrying over the first `count` elements, with growth `factor`. Returns the
  /// capacity afterwards (the old one when growth was refused). Growth replaces the storage
  /// under every container on this buffer. REQUIRES: `count` <= `capacity()`.
  unsigned int reserve(unsigned int n, unsigned int count, unsigned int factor) {
    if (__capacity < n) __grow(n, count, factor);
    return __capacity;
  }

  /// \name Storing values
  /// Stores k = 1 to 4 values at positions `i` … i + k − 1, growing first when they do not
  /// fit (request i + k, the first `i` elements carried over, factor 2). A growth replaces
  /// the storage under every container on this buffer; positions from i + k on are then
  /// uninitialised. Returns false, with nothing stored and the buffer unchanged, for size
  /// (i + k passes 32 bits, or the growth's capacity passes `capacity_limit`) or for storage
  /// (the heap refused the block). REQUIRES: `i` <= `capacity()`.
  ///@{

  /// Stores `a` at position `i`.
  [[nodiscard]] bool assign(unsigned int i, T a) {
    // Growth goes through one out-of-line call on the buffer alone: a caller's loop of
    // single appends then keeps its handle and the value in registers.
    if (i >= __capacity) return __assign_growing(i, a);
    __data[i] = a;
    return true;
  }
  /// Stores `a`, `b` at positions `i`, i + 1.
  [[nodiscard]] bool assign(unsigned int i, T a, T b) {
    if (!__room_for(i, 2)) return false;
    __data[i] = a;
    __data[i + 1] = b;
    return true;
  }
  /// Stores `a`, `b`, `c` at positions `i` … i + 2.
  [[nodiscard]] bool assign(unsigned int i, T a, T b, T c) {
    if (!__room_for(i, 3)) return false;
    __data[i] = a;
    __data[i + 1] = b;
    __data[i + 2] = c;
    return true;
  }
  /// Stores `a`, `b`, `c`, `d` at positions `i` … i + 3.
  [[nodiscard]] bool assign(unsigned int i, T a, T b, T c, T d) {
    if (!__room_for(i, 4)) return false;
    __data[i] = a;
    __data[i + 1] = b;
    __data[i + 2] = c;
    __data[i + 3] = d;
    return true;
  }
  ///@}

  /// Whether the two storages share memory. Buffers without storage never overlap.
  bool overlaps(vector_num const& o) const noexcept {
    return __data < o.__data + o.__capacity && o.__data < __data + __capacity;
  }
  /// Whether the half-open range [first, last) lies partly in this storage.
  bool overlaps(T const* first, T const* last) const noexcept {
    return __data < last && first < __data + __capacity;
  }
  /// \brief Whether storing `n` elements at position `i`, without growth, would write over
  /// the `n` elements at `p`.
  ///
  /// A store that would need growth (i + n > capacity) answers false: it would land in new
  /// storage. A store that exactly fills the buffer is done in place and so is compared.
  bool overlaps(unsigned int i, T const* p, unsigned int n) const noexcept {
    if (static_cast<std::uint64_t>(i) + n > __capacity) return false;
    return __data + i < p + n && p < __data + i + n;
  }

 private:
  template <class, unsigned int>
  friend class dense1D;
  template <class, unsigned int>
  friend class detail::growth;

  // One growth (see detail::growth, the only place where element storage is allocated):
  // takes max(request, max(2, capacity * factor)) elements, carries over the first `count`,
  // releases the old storage (a carry-over of 32 MiB or more, at least half the storage,
  // resizes the owned block instead, which the heap may remap without copying). A refusal
  // (overflow, capacity limit, byte count beyond 32 bits, heap exhaustion) leaves the buffer
  // exactly as it was. A factor of 0 behaves as 1.
  bool __grow(unsigned int request, unsigned int count, unsigned int factor);

  // Whether positions i … i + k − 1 lie in the storage, after a growth (request i + k,
  // factor 2) when they do not yet. Computed in 64 bits: positions past 32 bits never fit.
  bool __room_for(unsigned int i, unsigned int k) {
    std::uint64_t const end = std::uint64_t(i) + k;
    if (end <= __capacity) return true;
    return end <= detail::max_count && __grow(static_cast<unsigned int>(end), i, 2);
  }

  // `assign(i, a)` when position i lies beyond the capacity: `__grow(i + 1, i, 2)`, then
  // the store.
  bool __assign_growing(unsigned int i, T a);

  // Releases the storage; the buffer is without storage afterwards.
  void __clear_array() noexcept {
    if (__data && __block_offset != detail::borrowed_storage)
      __vector_num_free(reinterpret_cast<unsigned char*>(__data) - __block_offset);
    __data = nullptr;
    __capacity = 0;
    __block_offset = 0;
  }

  T* __data;
  unsigned int __capacity;
  unsigned short __block_offset;
};

#define OVRA_DETAIL_EXTERN(T)             \
  extern template class vector_num<T, 8>; \
  extern template class Ptr<vector_num<T, 8>>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_EXTERN)
#undef OVRA_DETAIL_EXTERN

}  // namespace ovra

#endif  // OVRA_VECTOR_NUM_HPP
