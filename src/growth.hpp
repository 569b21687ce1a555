// The growth policies of the library and growth as a transaction. Internal to the library's
// sources: nothing here is installed or exported.
//
// A growth is done in three steps: new storage is obtained while the old stays in place,
// the caller copies into it whatever it needs, reading from the old storage (or from any
// source that lies in it), and only then is the new storage installed and the old released.
// So a source that lies in the storage being replaced needs neither a private copy nor an
// extra count to stay readable.
#ifndef OVRA_SRC_GROWTH_HPP
#define OVRA_SRC_GROWTH_HPP

#include <cstdint>

#include "ovra/vector_num.hpp"

namespace ovra {
namespace detail {

/// \name Growth policies, one per kind of growth
///@{

/// A buffer's growth: the capacity for `request` elements under growth `factor`, which is
/// max(request, max(2, capacity × factor)) (a factor of 0 counts as 1). False when the
/// product passes 32 bits or the result passes `limit`.
inline bool grown_capacity(unsigned int capacity, unsigned int request, unsigned int factor,
                           unsigned int limit, unsigned int& n) noexcept {
  if (factor == 0) factor = 1;
  if (capacity > 0xFFFFFFFFu / factor) return false;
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
      : __buffer(buffer) {
    if (!__obtain(request, factor) && fallback) __obtain(fallback, factor);
  }
  growth(growth const&) = delete;
  growth& operator=(growth const&) = delete;
  ~growth() {
    if (__block) __vector_num_free(__block);
  }

  /// Whether new storage was had.
  explicit operator bool() const noexcept { return __block != nullptr; }
  /// The new storage. REQUIRES: it was had.
  T* data() const noexcept { return __data; }
  /// The buffer's current storage (null when it has none).
  T const* old() const noexcept { return __buffer.__data; }
  /// Copies the first `count` elements of the current storage, if any, to the new one. A
  /// carry-over never overlaps (the block is new), so a plain copy serves. REQUIRES: the
  /// new storage was had and holds `count` elements.
  void carry_over(unsigned int count) const noexcept {
    if (old() && count) copy_n(old(), count, __data);
  }
  /// Installs the new storage in the buffer and releases the old. REQUIRES: it was had.
  void commit() noexcept {
    __buffer.__clear_array();
    __buffer.__data = __data;
    __buffer.__block_offset = __offset;
    __buffer.__capacity = __capacity;
    __block = nullptr;
  }

 private:
  bool __obtain(std::uint64_t request, unsigned int factor) noexcept {
    constexpr unsigned int size = sizeof(T);
    constexpr unsigned int bound = boundary<T, A>();
    static_assert((bound & (bound - 1)) == 0, "the storage boundary is a power of two");
    if (request > 0xFFFFFFFFu) return false;
    unsigned int n;
    if (!grown_capacity(__buffer.__capacity, static_cast<unsigned int>(request), factor,
                        vector_num<T, A>::capacity_limit, n))
      return false;
    std::uint64_t const bytes = std::uint64_t(n) * size + (bound - 1);
    if (bytes > 0xFFFFFFFFu) return false;
    void* block = __vector_num_alloc(static_cast<unsigned int>(bytes));
    if (!block) return false;
    auto const address = reinterpret_cast<std::uintptr_t>(block);
    unsigned int const distance =
        static_cast<unsigned int>((bound - (address & (bound - 1))) & (bound - 1));
    __block = block;
    __data = reinterpret_cast<T*>(static_cast<unsigned char*>(block) + distance);
    __offset = static_cast<unsigned short>(distance);
    __capacity = static_cast<unsigned int>((bytes - distance) / size);
    return true;
  }

  vector_num<T, A>& __buffer;
  void* __block = nullptr;
  T* __data = nullptr;
  unsigned int __capacity = 0;
  unsigned short __offset = 0;
};

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_SRC_GROWTH_HPP
