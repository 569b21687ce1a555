// The C-heap boundary of ovra, the owner-count base class and the module entry point.
#include "ovra/memory.hpp"

#include <cstdlib>

namespace ovra {

void* __vector_num_alloc(unsigned int bytes) noexcept { return std::malloc(bytes); }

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
