// Compiled, never run: after the file headers, no system header's names are in sight. Each
// OVRA_PROBE_* names one that a POSIX header would bring, and must fail to compile; with no
// probe the file compiles, so that the failures are the names' and nothing else's.
#include "ovra/matrix_market.hpp"
#include "ovra/npy.hpp"

int main() {
#if defined(OVRA_PROBE_O_RDONLY)
  return O_RDONLY;
#elif defined(OVRA_PROBE_PROT_READ)
  return PROT_READ;
#elif defined(OVRA_PROBE_MADV_DONTNEED)
  return MADV_DONTNEED;
#elif defined(OVRA_PROBE_S_ISREG)
  return S_ISREG(0);
#else
  return 0;
#endif
}
