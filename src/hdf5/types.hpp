// Element types in HDF5's terms: the memory type of each of ovra's element types, the
// name messages give a file's type, and the check that a file's type is a container's.
//
// Internal to libovra_hdf5 and libovra_hdf5_distributed (hidden, never installed): each
// library compiles it against its own HDF5 flavour, and the functions are inline so that
// each holds the copies it uses.
#ifndef OVRA_SRC_HDF5_TYPES_HPP
#define OVRA_SRC_HDF5_TYPES_HPP

#include <hdf5.h>

#include <complex>
#include <string>

#include "handles.hpp"
#include "ovra/detail/instantiations.hpp"
#include "ovra/detail/published.hpp"

namespace ovra {
namespace h5 {
namespace internal {

/// The HDF5 memory type of each element type, and the name messages give it. An element
/// type without an entry stops the build here, naming the set that has them.
template <class T>
struct element {
  static_assert(
      ovra::detail::dependent_false<T>::value,
      "ovra::h5::internal::element has no entry for T: every element type of the "
      "published set needs an HDF5 type here; the set is" OVRA_DETAIL_SET_TEXT(OVRA_ELEMENT_TYPES));
};
template <>
struct element<int> {
  static char const* name() { return "int32"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_INT), H5Tclose); }
};
template <>
struct element<unsigned int> {
  static char const* name() { return "uint32"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_UINT), H5Tclose); }
};
template <>
struct element<float> {
  static char const* name() { return "float32"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_FLOAT), H5Tclose); }
};
template <>
struct element<double> {
  static char const* name() { return "float64"; }
  static handle type(hid_t) { return handle(H5Tcopy(H5T_NATIVE_DOUBLE), H5Tclose); }
};
/// The compound of two float64 that h5py reads as complex128. Read from a file, its members
/// take the file's names (h5py's default is "r" and "i"), since HDF5 converts compounds
/// member by member, by name.
template <>
struct element<std::complex<double>> {
  static char const* name() { return "complex128"; }
  static handle type(hid_t file_type) {
    std::string re = "r", im = "i";
    if (file_type >= 0) {
      char* a = H5Tget_member_name(file_type, 0);
      char* b = H5Tget_member_name(file_type, 1);
      if (a != nullptr && b != nullptr) {
        re = a;
        im = b;
      }
      H5free_memory(a);
      H5free_memory(b);
    }
    handle t(H5Tcreate(H5T_COMPOUND, sizeof(std::complex<double>)), H5Tclose);
    if (!t || H5Tinsert(t.get(), re.c_str(), 0, H5T_NATIVE_DOUBLE) < 0 ||
        H5Tinsert(t.get(), im.c_str(), sizeof(double), H5T_NATIVE_DOUBLE) < 0)
      return handle();
    return t;
  }
};

/// The name of a file's element type in the messages' terms: int8 ... uint64, float16 ...
/// float64, complex64 and complex128 for a compound of just two floats of one size, one
/// after the other, else the HDF5 class.
inline std::string type_name(hid_t t) {
  std::size_t const bits = H5Tget_size(t) * 8;
  switch (H5Tget_class(t)) {
    case H5T_INTEGER:
      return (H5Tget_sign(t) == H5T_SGN_NONE ? "uint" : "int") + std::to_string(bits);
    case H5T_FLOAT:
      return "float" + std::to_string(bits);
    case H5T_COMPOUND: {
      if (H5Tget_nmembers(t) != 2) return "a compound type";
      handle a(H5Tget_member_type(t, 0), H5Tclose), b(H5Tget_member_type(t, 1), H5Tclose);
      if (a && b && H5Tget_class(a.get()) == H5T_FLOAT && H5Tget_class(b.get()) == H5T_FLOAT &&
          H5Tget_size(a.get()) == H5Tget_size(b.get()) && H5Tget_member_offset(t, 0) == 0 &&
          H5Tget_member_offset(t, 1) == H5Tget_size(a.get()) &&
          H5Tget_size(t) == 2 * H5Tget_size(a.get()))
        return "complex" + std::to_string(bits);
      return "a compound type";
    }
    case H5T_STRING:
      return "string";
    case H5T_ENUM:
      return "an enumeration";
    case H5T_ARRAY:
      return "an array type";
    case H5T_VLEN:
      return "a variable-length type";
    default:
      return "an opaque type";
  }
}

/// Whether file type `a` holds what memory type `b` holds, by class, size and sign, member by
/// member (at the same offsets) for compounds.
inline bool same_kind(hid_t a, hid_t b) {
  H5T_class_t const c = H5Tget_class(a);
  if (c == H5T_NO_CLASS || c != H5Tget_class(b) || H5Tget_size(a) != H5Tget_size(b)) return false;
  switch (c) {
    case H5T_INTEGER:
      return H5Tget_sign(a) == H5Tget_sign(b);
    case H5T_FLOAT:
      return true;
    case H5T_COMPOUND: {
      int const n = H5Tget_nmembers(a);
      if (n < 0 || n != H5Tget_nmembers(b)) return false;
      for (unsigned k = 0; k < unsigned(n); ++k) {
        handle ma(H5Tget_member_type(a, k), H5Tclose), mb(H5Tget_member_type(b, k), H5Tclose);
        if (!ma || !mb || H5Tget_member_offset(a, k) != H5Tget_member_offset(b, k) ||
            !same_kind(ma.get(), mb.get()))
          return false;
      }
      return true;
    }
    default:
      return false;
  }
}

/// Refuses a file element type other than `T`'s, naming both.
template <class T>
io_result check_type(where const& w, hid_t file_type) {
  handle const memory = element<T>::type(file_type);
  if (!memory) return w.fail_hdf5("cannot make the memory type");
  if (same_kind(file_type, memory.get())) return io_result();
  return w.fail("element type " + type_name(file_type) + " in the file, but the container holds " +
                element<T>::name());
}

}  // namespace internal
}  // namespace h5
}  // namespace ovra

#endif  // OVRA_SRC_HDF5_TYPES_HPP
