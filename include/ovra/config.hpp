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

#endif  // OVRA_CONFIG_HPP
