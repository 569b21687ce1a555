// ovra/memory.hpp — raw element storage and shared ownership.
//
// This header holds the bottom layer of ovra:
//   * `__vector_num_alloc` / `__vector_num_free`, the two functions through which element
//     storage is taken from and returned to the C heap (large blocks advised for huge pages
//     on Linux); a growth that carries over 32 MiB or more resizes such a block in the
//     library (`realloc`, advised the same way), and it is still returned with
//     `__vector_num_free`;
//   * `kelt::ref_counted`, the base of every shared object (a thread-safe owner count and
//     a virtual destructor);
//   * `Ptr<T>`, the intrusive pointer through which containers share their buffers.
//
// Owner counts change only by sequentially consistent atomic increments and decrements,
// and the decision to destroy is taken on the value the decrement returns, so handles of
// one object may be copied, assigned and destroyed on different threads at once. Nothing
// else here is synchronised.
#ifndef OVRA_MEMORY_HPP
#define OVRA_MEMORY_HPP

#include <atomic>

#include "ovra/config.hpp"

namespace ovra {

namespace detail {
/// The largest count the library's 32-bit arithmetic holds: sizes, capacities, indices and
/// byte counts are `unsigned int`, and a request past this is refused, never wrapped.
inline constexpr unsigned int max_count = 0xFFFFFFFFu;
}  // namespace detail

/// \brief Takes a block of exactly `bytes` bytes from the C heap (`malloc`).
///
/// Returns null when the heap cannot supply it; never throws. The block has the heap's own
/// alignment and no more. Return it with `__vector_num_free`.
///
/// On Linux a block of 4 MiB or more is advised for transparent huge pages
/// (`madvise(MADV_HUGEPAGE)` over the whole 2 MiB pages inside it), so that writing it
/// fresh takes one page fault per 2 MiB instead of one per 4 KiB. The block, its size and
/// its release are the same as without the advice; a refused advice is ignored, and the
/// system setting `/sys/kernel/mm/transparent_hugepage/enabled` = `never` turns it off.
/// A block of 32 MiB or more is advised over every page it touches, so that its mapping
/// stays whole and the heap can move it when a growth resizes it.
OVRA_API void* __vector_num_alloc(unsigned int bytes) noexcept;

/// \brief Returns a block obtained from `__vector_num_alloc` to the heap. Null does nothing.
OVRA_API void __vector_num_free(void* block) noexcept;

template <class T>
class Ptr;

namespace kelt {

/// \brief Base of every shared object: an owner count and a virtual destructor.
///
/// A new object has count 0; the first `Ptr` that takes it raises the count to 1 and the
/// owner that brings it back to 0 deletes the object. The count belongs to the object's
/// identity, not its value: copying or assigning an object leaves every count as it was.
/// REQUIRES: an object handed to a `Ptr` was created with `new`.
class OVRA_API ref_counted {
 public:
  /// Count 0.
  ref_counted() noexcept : __count(0) {}
  /// Count 0: nothing is taken from the source.
  ref_counted(ref_counted const&) noexcept : __count(0) {}
  /// Changes nothing: both counts stay as they were.
  ref_counted& operator=(ref_counted const&) noexcept { return *this; }
  /// Virtual, so that the owner that deletes through a base pointer ends the whole object.
  /// Runs only from the last owner's release (or for an object no `Ptr` ever held).
  virtual ~ref_counted();

  /// Adds an owner (atomic increment).
  void acquire() noexcept { __count.fetch_add(1, std::memory_order_seq_cst); }

  /// Removes an owner; the owner whose decrement returns 0 deletes the object.
  void release() noexcept {
    // The decision rests on the value the decrement itself returns: among owners letting
    // go at the same moment exactly one sees 0.
    if (__count.fetch_sub(1, std::memory_order_seq_cst) == 1) __destroy();
  }

  /// The current number of owners. A snapshot, for diagnostics and tests: another thread
  /// may change it at any moment.
  int use_count() const noexcept { return __count.load(std::memory_order_seq_cst); }

 private:
  template <class>
  friend class ovra::Ptr;

  // Deleting through the virtual destructor runs the most derived destructor.
  void __destroy() noexcept { delete this; }

  std::atomic<int> __count;
};

}  // namespace kelt

/// \brief Intrusive counted pointer to a `kelt::ref_counted` object.
///
/// Copying adds an owner, destroying or reassigning removes one; the last owner deletes the
/// object. Both assignments take the new owner's count before giving up the old one, so
/// self-assignment never lets the count touch 0. One `Ptr` object is a plain value: it must
/// not be written by one thread while another uses it.
template <class T>
class OVRA_API Ptr {
 public:
  /// Null.
  Ptr() noexcept : __ptr(nullptr) {}
  /// Holds `p`, adding an owner when `p` is not null.
  Ptr(T* p) noexcept : __ptr(p) {  // NOLINT(google-explicit-constructor): shares like a raw pointer
    if (p) p->acquire();
  }
  /// Holds `o`'s object, adding an owner when it is not null.
  Ptr(Ptr const& o) noexcept : __ptr(o.__ptr) {
    if (__ptr) __ptr->acquire();
  }
  /// Removes this owner; the last owner deletes the object.
  ~Ptr() {
    if (__ptr) __ptr->release();
  }

  /// Holds `o`'s object: increment the new count, then decrement the old one.
  Ptr& operator=(Ptr const& o) noexcept { return *this = o.__ptr; }
  /// Holds `p`: increment its count, then decrement the old object's (deleting it at 0).
  Ptr& operator=(T* p) noexcept {
    if (p) p->acquire();
    T* old = __ptr;
    __ptr = p;
    if (old) old->release();
    return *this;
  }
  /// Lets go of the held object and becomes null; the argument's value is not examined
  /// (the overload exists so that the constant 0 can be assigned).
  Ptr& operator=(int) noexcept { return *this = static_cast<T*>(nullptr); }
  /// As `operator=(int)`, for a null constant of type `long`.
  Ptr& operator=(long) noexcept { return *this = static_cast<T*>(nullptr); }

  /// Whether an object is held.
  bool is_valid() const noexcept { return __ptr != nullptr; }
  /// Whether an object is held.
  explicit operator bool() const noexcept { return __ptr != nullptr; }
  /// The held pointer (not tested for null).
  T* ptr() const noexcept { return __ptr; }
  /// The held pointer (not tested for null).
  T* operator->() const noexcept { return __ptr; }
  /// The held object. REQUIRES: `is_valid()`.
  T& operator*() const noexcept { return *__ptr; }
  /// The held pointer, read-only.
  operator T const*() const noexcept { return __ptr; }  // NOLINT(google-explicit-constructor)

 private:
  T* __ptr;
};

extern template class Ptr<kelt::ref_counted>;

}  // namespace ovra

#endif  // OVRA_MEMORY_HPP
