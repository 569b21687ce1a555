// The growth policies of the library and growth as a transaction. Internal to the library's
// sources: nothing here is installed or exported.
//
// A growth is done in three steps: new storage is obtained while the old stays in place,
// the caller copies into it whatever it needs, reading from the old storage (or from any
// source that lies in it), and only then is the new storage installed and the old released.
// So a source that lies in the storage being replaced needs neither a private copy nor an
// extra count to stay readable. A second commit, or a commit of a growth that obtained
// nothing, is a fault of the caller; debug builds of the library assert against both.
//
// A matrix's column append (append_columns in dense2D.cpp) is the same transaction one
// level up: when the new shape does not fit the buffer, a new matrix of its own buffer
// receives the old block and the new columns, read from the old storage, and only then
// does the appending matrix move to it; when no new buffer can be had the matrix is
// unchanged. (A dense2D never grows a shared buffer: it moves to a buffer of its own.)
//
// Names here end in an underscore: a leading double underscore is the compiler's, and
// clang's Blocks extension predefines one (__block).
#ifndef OVRA_SRC_GROWTH_HPP
#define OVRA_SRC_GROWTH_HPP

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ovra/vector_num.hpp"

namespace ovra {
namespace detail {

/// Resizes a block taken with `__vector_num_alloc` to `bytes` (C `realloc`), advising the
/// result as `__vector_num_alloc` does; the contents up to the smaller size are kept. Null
/// when the heap refuses, and the block is then unchanged. Defined in memory.cpp.
void* resize_block_(void* block, unsigned int bytes) noexcept;

/// Blocks from this size on are mappings of their own in the usual heaps (glibc maps every
/// block from 32 MiB on by itself, whatever its threshold did after earlier frees), which
/// the heap resizes by remapping their pages. A growth that carries over this many bytes
/// resizes the buffer's block instead of copying into a new one: the carried-over elements
/// are neither copied nor faulted in again, so the growth costs the same whatever state the
/// system's free memory is in (a fresh page that a virtual machine's host has taken back
/// costs several times a recycled one, and a huge page most of all). Such blocks are
/// advised for huge pages over all their pages, so that the advice keeps the mapping whole.
inline constexpr std::size_t mapped_block_bytes = std::size_t(32) << 20;

/// \name Growth policies, one per kind of growth
///@{

/// A buffer's growth: the capacity for `request` elements under growth `factor`, which is
/// max(request, max(2, capacity × factor)) (a factor of 0 counts as 1). False when the
/// product passes 32 bits or the result passes `limit`.
inline bool grown_capacity(unsigned int capacity, unsigned int request, unsigned int factor,
                           unsigned int limit, unsigned int& n) noexcept {
  if (factor == 0) factor = 1;
  if (capacity > max_count / factor) return false;
  unsigned int wanted = capacity * factor;
  if (wanted <= 2) wanted = 2;
  n = request > wanted ? request : wanted;
  return n <= limit;
}

/// A vector append of `added` elements to a vector of `length`: the length asked for
/// first, length + max(length, added), so that any run of appends is amortised constant.
/// The exact length + added is asked for when that fails.
inline std::uint64_t amortised_length(unsigned int length, unsigned int added) noexcept {
  return std::uint64_t(length) + (added > length ? added : length);
}

/// A column append of `added` columns to a matrix of `cols` columns: the columns reserved,
/// cols + max(cols, added), and at least `least`.
inline std::uint64_t reserved_columns(unsigned int cols, unsigned int added,
                                      unsigned int least) noexcept {
  std::uint64_t const n = std::uint64_t(cols) + (added > cols ? added : cols);
  return n > least ? n : least;
}
///@}

/// \brief One growth of a buffer, as a transaction.
///
/// The constructor obtains new storage for the first request that can be had (the buffer
/// is not touched); `data()` is that storage and `old()` the buffer's current one, both
/// valid until `commit()`, which installs the new storage and releases the old. Without a
/// commit the new storage is given back and the buffer stays exactly as it was.
template <class T, unsigned int A>
class growth {
 public:
  /// Obtains storage for `request` under growth `factor`, else (when `fallback` is not 0)
  /// for `fallback` under the same factor.
  growth(vector_num<T, A>& buffer, std::uint64_t request, unsigned int factor,
         std::uint64_t fallback = 0) noexcept
      : buffer_(buffer) {
    if (!obtain_(request, factor) && fallback) obtain_(fallback, factor);
  }
  growth(growth const&) = delete;
  growth& operator=(growth const&) = delete;
  ~growth() {
    if (block_) __vector_num_free(block_);
  }

  /// Whether new storage was had.
  explicit operator bool() const noexcept { return block_ != nullptr; }
  /// The new storage. REQUIRES: it was had.
  T* data() const noexcept { return data_; }
  /// The buffer's current storage (null when it has none).
  T const* old() const noexcept { return buffer_.__data; }
  /// Copies the first `count` elements of the current storage, if any, to the new one. A
  /// carry-over never overlaps (the block is new), so a plain copy serves. REQUIRES: the
  /// new storage was had and holds `count` elements.
  void carry_over(unsigned int count) const noexcept {
    assert(block_ && "carry-over into a growth without new storage");
    if (old() && count) copy_n(old(), count, data_);
  }
  /// Installs the new storage in the buffer and releases the old. REQUIRES: it was had, and
  /// this is the first commit (asserted in debug builds).
  void commit() noexcept {
    assert(block_ && "commit of a growth that failed or was committed already");
    buffer_.__clear_array();
    buffer_.__data = data_;
    buffer_.__block_offset = offset_;
    buffer_.__capacity = capacity_;
    block_ = nullptr;
  }

  /// \brief A whole growth of `buffer` that keeps its first `count` elements, by resizing
  /// the buffer's own block when that applies.
  ///
  /// It applies to owned storage of which at least `mapped_block_bytes`, and at least
  /// half, is carried over (the heap keeps the whole old block, which then costs no more
  /// than the carry-over). False when it does not apply (`applied` false, nothing done) or
  /// when the growth was refused (`applied` true, the buffer exactly as it was: a refused
  /// resize leaves the block in place). Used only where nothing but the buffer's own
  /// leading elements is carried over.
  static bool resize(vector_num<T, A>& buffer, std::uint64_t request, unsigned int factor,
                     unsigned int count, bool& applied) noexcept {
    applied = buffer.__data && buffer.__block_offset != borrowed_storage &&
              std::uint64_t(count) * sizeof(T) >= mapped_block_bytes &&
              std::uint64_t(count) * 2 >= buffer.__capacity;
    if (!applied) return false;
    std::uint64_t bytes;
    if (!block_bytes_(buffer.__capacity, request, factor, bytes)) return false;
    unsigned char* const old_block =
        reinterpret_cast<unsigned char*>(buffer.__data) - buffer.__block_offset;
    unsigned int const old_distance = buffer.__block_offset;
    void* const block = resize_block_(old_block, static_cast<unsigned int>(bytes));
    if (!block) return false;
    unsigned int const distance = distance_(block);
    auto* const bytes_at = static_cast<unsigned char*>(block);
    // The heap kept the elements at the old distance from the block's start; a block that
    // starts elsewhere modulo the boundary moves them to the new one (the block holds them
    // at either distance: both are below the boundary, and the boundary's spare bytes are
    // part of the block).
    if (distance != old_distance)
      std::memmove(bytes_at + distance, bytes_at + old_distance, std::size_t(count) * sizeof(T));
    buffer.__data = reinterpret_cast<T*>(bytes_at + distance);
    buffer.__block_offset = static_cast<unsigned short>(distance);
    buffer.__capacity = static_cast<unsigned int>((bytes - distance) / sizeof(T));
    return true;
  }

 private:
  static constexpr unsigned int bound_ = boundary<T, A>();
  static_assert((bound_ & (bound_ - 1)) == 0, "the storage boundary is a power of two");

  // The block's byte count for `request` under growth `factor` from `capacity`; false when
  // the growth is refused for size.
  static bool block_bytes_(unsigned int capacity, std::uint64_t request, unsigned int factor,
                           std::uint64_t& bytes) noexcept {
    if (request > max_count) return false;
    unsigned int n;
    if (!grown_capacity(capacity, static_cast<unsigned int>(request), factor,
                        vector_num<T, A>::capacity_limit, n))
      return false;
    bytes = std::uint64_t(n) * sizeof(T) + (bound_ - 1);
    return bytes <= max_count;
  }

  // The distance from a block's start to the first boundary at or after it.
  static unsigned int distance_(void const* block) noexcept {
    auto const address = reinterpret_cast<std::uintptr_t>(block);
    return static_cast<unsigned int>((bound_ - (address & (bound_ - 1))) & (bound_ - 1));
  }

  bool obtain_(std::uint64_t request, unsigned int factor) noexcept {
    std::uint64_t bytes;
    if (!block_bytes_(buffer_.__capacity, request, factor, bytes)) return false;
    void* block = __vector_num_alloc(static_cast<unsigned int>(bytes));
    if (!block) return false;
    unsigned int const distance = distance_(block);
    block_ = block;
    data_ = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + distance);
    offset_ = static_cast<unsigned short>(distance);
    capacity_ = static_cast<unsigned int>((bytes - distance) / sizeof(T));
    return true;
  }

  vector_num<T, A>& buffer_;
  void* block_ = nullptr;
  T* data_ = nullptr;
  unsigned int capacity_ = 0;
  unsigned short offset_ = 0;
};

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_SRC_GROWTH_HPP
