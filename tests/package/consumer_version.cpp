// A consumer of the installed package that compares the headers' version macros with the
// version the package declares, handed in as OVRA_PACKAGE_MAJOR and OVRA_PACKAGE_VERSION.
#include <cstdio>
#include <cstring>
#include <ovra/ovra.hpp>

static_assert(OVRA_VERSION_MAJOR == OVRA_PACKAGE_MAJOR,
              "header and package disagree on the major version");
static_assert(OVRA_VERSION ==
                  OVRA_VERSION_MAJOR * 10000 + OVRA_VERSION_MINOR * 100 + OVRA_VERSION_PATCH,
              "OVRA_VERSION");

int main() {
  char v[32];
  std::snprintf(v, sizeof v, "%d.%d.%d", OVRA_VERSION_MAJOR, OVRA_VERSION_MINOR,
                OVRA_VERSION_PATCH);
  return std::strcmp(v, OVRA_PACKAGE_VERSION) == 0 ? 0 : 1;
}
