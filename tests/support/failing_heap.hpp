// A real failing heap for tests: the test program replaces malloc, so that a chosen request
// returns null even when the library makes it (through __vector_num_alloc, or through
// operator new for a buffer's control object).
//
// The heap is disarmed by default. Arm it only around the call under test: the test
// framework allocates too.
#ifndef OVRA_TESTS_FAILING_HEAP_HPP
#define OVRA_TESTS_FAILING_HEAP_HPP

namespace ovra_test {

/// Counts malloc calls, and realloc calls of 1 MiB or more, and fails chosen ones while it
/// lives (smaller realloc calls are the C library's bookkeeping and pass through).
class failing_heap {
 public:
  /// Arms the heap: the request numbered `first_failure` (0 = the next one) and, when
  /// `keep_failing`, every request after it returns null. Pass a large number to only count.
  /// With `min_bytes`, only requests of at least that many bytes are counted and failed
  /// (for code beside a peer library that does not survive its own small requests failing).
  explicit failing_heap(unsigned long first_failure = ~0ul, bool keep_failing = false,
                        unsigned long min_bytes = 0);
  ~failing_heap();
  failing_heap(failing_heap const&) = delete;
  failing_heap& operator=(failing_heap const&) = delete;

  /// malloc and counted realloc calls seen since this object was made.
  unsigned long calls() const;
  /// Of those, the realloc calls.
  unsigned long resizes() const;
  /// How many of them were failed.
  unsigned long failures() const;
  /// Disarms early (counting stops too).
  void disarm();
};

/// While it lives, malloc hands out blocks that start `offset` bytes (1 to 15) past a
/// 16-byte boundary, as a heap with weaker alignment would; free takes them back. At most
/// 64 such blocks may be live at once. realloc of such a block gives one at the offset in
/// force then (a real block when no misaligned_heap lives).
class misaligned_heap {
 public:
  explicit misaligned_heap(unsigned int offset);
  ~misaligned_heap();
  misaligned_heap(misaligned_heap const&) = delete;
  misaligned_heap& operator=(misaligned_heap const&) = delete;
};

/// Whether a failing malloc also makes operator new throw in this build (not under
/// AddressSanitizer, whose operator new does not call malloc).
bool new_uses_malloc();

/// How many malloc calls one `new` of a small object makes here (1, or 0 under
/// AddressSanitizer): skip that many to fail the element storage after a control object.
inline unsigned long mallocs_per_new() { return new_uses_malloc() ? 1 : 0; }

}  // namespace ovra_test

#endif
