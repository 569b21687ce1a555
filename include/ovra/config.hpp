// ovra/config.hpp — version numbers and the export annotation shared by every ovra header.
//
// The library is built with hidden visibility; OVRA_API marks what belongs to its
// published interface (the class templates of the instantiation set and the two
// allocation functions), so that exactly those are exported from libovra.so.
#ifndef OVRA_CONFIG_HPP
#define OVRA_CONFIG_HPP

/// The major version of these headers; also the library's soname (`libovra.so.0`).
#define OVRA_VERSION_MAJOR 0
/// The minor version: the CMake package accepts only requests of the same major and minor.
#define OVRA_VERSION_MINOR 1
/// The patch version.
#define OVRA_VERSION_PATCH 0
/// \brief The version as one number, major * 10000 + minor * 100 + patch.
#define OVRA_VERSION (OVRA_VERSION_MAJOR * 10000 + OVRA_VERSION_MINOR * 100 + OVRA_VERSION_PATCH)

#if defined(_WIN32)
#if defined(OVRA_BUILDING_LIBRARY)
#define OVRA_API __declspec(dllexport)
#else
#define OVRA_API __declspec(dllimport)
#endif
#else
/// Marks a class template or function as part of the published interface: exported from
/// the library when it is built, imported by callers (both only on Windows), default
/// visibility elsewhere. Everything without it stays hidden inside libovra.so.
#define OVRA_API __attribute__((visibility("default")))
#endif

// Checked mode. The checks follow the convention of `assert`: on when NDEBUG is not defined,
// off when it is; OVRA_CHECKED=1 or OVRA_CHECKED=0 forces them on or off. A check that fails
// prints "ovra: check failed: <condition> (<file>:<line>, <function>)" to stderr and aborts;
// <function> is the member the caller called (a view member checks its own bounds, so
// `sub_matrix` is named, not the view constructor behind it).
//
// The library is built once, optimised and with NDEBUG, and the extern template
// declarations send a caller's calls to those ready-made copies. So every member that
// checks is marked OVRA_CHECKED_INLINE: in checked mode that forces it inline into the
// caller (GCC and clang honour the attribute at -O0 too), where the caller's own checks
// are compiled. The library's own copies stay as they were and stay exported; they are
// built without checks in every configuration, so the program's mode alone decides.
// Out of checked mode both macros are empty: no test, no attribute, the code as without
// checks. Build every translation unit of one program in the same mode, as with `assert`.
#if !defined(OVRA_CHECKED)
#if defined(NDEBUG)
#define OVRA_CHECKED 0
#else
/// 1 when the checks are compiled in, 0 when not (see the checked mode in the guide).
#define OVRA_CHECKED 1
#endif
#endif

#if OVRA_CHECKED || defined(OVRA_DOXYGEN)
#include <cstdio>
#include <cstdlib>

namespace ovra {
namespace detail {
/// Reports a failed check on stderr and aborts: the one action of the checked mode.
[[noreturn]] inline void check_failed(char const* condition, char const* file, int line,
                                      char const* function) noexcept {
  std::fprintf(stderr, "ovra: check failed: %s (%s:%d, %s)\n", condition, file, line, function);
  std::fflush(stderr);
  std::abort();
}
}  // namespace detail
}  // namespace ovra
#endif

#if OVRA_CHECKED
#if defined(__GNUC__) || defined(__clang__)
#define OVRA_CHECK_FUNCTION __PRETTY_FUNCTION__
#define OVRA_CHECKED_INLINE __attribute__((always_inline))
#else
#define OVRA_CHECK_FUNCTION __func__
#define OVRA_CHECKED_INLINE
#endif
/// In checked mode: tests `condition` and reports its failure through `detail::check_failed`.
#define OVRA_CHECK(condition) \
  ((condition)                \
       ? static_cast<void>(0) \
       : ::ovra::detail::check_failed(#condition, __FILE__, __LINE__, OVRA_CHECK_FUNCTION))
#else
/// Out of checked mode: nothing, the condition is not evaluated.
#define OVRA_CHECK(condition) static_cast<void>(0)
/// Forces a checking member inline into its caller in checked mode; empty otherwise.
#define OVRA_CHECKED_INLINE
#endif

#endif  // OVRA_CONFIG_HPP
