// The C-heap boundary of ovra, the owner-count base class and the module entry point.
#include "ovra/memory.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "growth.hpp"

#if defined(__linux__)
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace ovra {

namespace detail {

namespace {

// The size of a transparent huge page on x86-64 and on 4 KiB-page arm64.
constexpr std::uintptr_t huge_page_bytes = std::uintptr_t(2) << 20;

// Blocks from this size on are advised. A block of at least two huge pages always holds one
// whole aligned huge page wherever the heap puts it, so the advice always has something to
// act on; and the resident memory it may add (at most one huge page beyond what is touched)
// stays a small share of such a block.
constexpr std::size_t huge_advice_bytes = 2 * huge_page_bytes;

// Asks the kernel to back the whole, aligned huge pages inside [block, block + bytes) with
// transparent huge pages, so that writing a fresh block takes one fault per 2 MiB instead
// of one per 4 KiB. Element blocks are dense arrays that are usually written whole. Only
// pages that lie entirely within the block are named, so no neighbouring heap block is
// affected; a block of `mapped_block_bytes` or more is advised over every page it touches
// instead, because the heap gives such a block a mapping of its own, and advice over only
// part of a mapping splits it in two, which stops the heap from moving the block's pages
// when it is resized (resize_block_). The advice changes how pages are backed, never what
// is allocated: a refusal (no such advice in this kernel, or the system setting "never")
// is ignored, and off Linux nothing is done.
void advise_huge_pages(void* block, std::size_t bytes) noexcept {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  if (!block || bytes < huge_advice_bytes) return;
  std::uintptr_t const start = reinterpret_cast<std::uintptr_t>(block);
  std::uintptr_t first = (start + huge_page_bytes - 1) & ~(huge_page_bytes - 1);
  std::uintptr_t last = (start + bytes) & ~(huge_page_bytes - 1);
  if (bytes >= mapped_block_bytes) {
    std::uintptr_t const page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    first = start & ~(page - 1);
    last = (start + bytes + page - 1) & ~(page - 1);
  }
  if (last > first)
    static_cast<void>(::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE));
#else
  static_cast<void>(block);
  static_cast<void>(bytes);
#endif
}

}  // namespace

void* resize_block_(void* block, unsigned int bytes) noexcept {
  void* const resized = std::realloc(block, bytes);
  advise_huge_pages(resized, bytes);
  return resized;
}

}  // namespace detail

void* __vector_num_alloc(unsigned int bytes) noexcept {
  void* const block = std::malloc(bytes);
  detail::advise_huge_pages(block, bytes);
  return block;
}

void __vector_num_free(void* block) noexcept { std::free(block); }

namespace kelt {
// Defined here so that the vtable and type information of the base live in the library.
ref_counted::~ref_counted() = default;
}  // namespace kelt

template class Ptr<kelt::ref_counted>;

}  // namespace ovra

#if defined(_WIN32)
#include <windows.h>
// The library has no global state: every notification is simply acknowledged.
BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
#endif
