// Files and names: opening a file, and walking the groups on the way to a dataset's name.
//
// Internal to libovra_hdf5 and libovra_hdf5_distributed (hidden, never installed): each
// library compiles it against its own HDF5 flavour, and the functions are inline so that
// each holds the copies it uses.
#ifndef OVRA_SRC_HDF5_NAMES_HPP
#define OVRA_SRC_HDF5_NAMES_HPP

#include <hdf5.h>

#include <cstddef>
#include <string>
#include <vector>

#include "handles.hpp"

namespace ovra {
namespace h5 {
namespace internal {

/// Opens a file that exists, read-only or for writing, through the file access properties
/// `access` (the default driver, or MPI-IO for a collective open). (The default close
/// degree: a file that HDF5 already holds open, for the caller or after a failed call,
/// opens again.)
inline handle open_file(std::string const& path, bool writable, hid_t access = H5P_DEFAULT) {
  return handle(H5Fopen(path.c_str(), writable ? H5F_ACC_RDWR : H5F_ACC_RDONLY, access), H5Fclose);
}

/// The refusal of a file that exists but does not open as HDF5.
inline io_result not_hdf5(std::string const& path, bool writing) {
  return io_result::failure("cannot open '" + path + "' as HDF5" + (writing ? " for writing" : "") +
                            ": " + hdf5_message());
}

/// The prefixes of `name` that are groups, then the name itself: "/a/b/c" gives "/a",
/// "/a/b", "/a/b/c" ("a/b" gives "a", "a/b").
inline std::vector<std::string> prefixes(std::string const& name) {
  std::vector<std::string> out;
  for (std::size_t k = 1; k <= name.size(); ++k)
    if (k == name.size() || (name[k] == '/' && name[k - 1] != '/'))
      out.push_back(name.substr(0, k));
  return out;
}

/// What is found under a name: nothing, a group, a dataset or something else.
enum class found { nothing, group, dataset, other, error };

/// What lies under `name` in `file`. REQUIRES: every proper prefix of `name` is a group.
inline found look_up(hid_t file, std::string const& name) {
  htri_t const exists = H5Lexists(file, name.c_str(), H5P_DEFAULT);
  if (exists < 0) return found::error;
  if (exists == 0) return found::nothing;
  handle object(H5Oopen(file, name.c_str(), H5P_DEFAULT), H5Oclose);
  if (!object) return found::error;
  switch (H5Iget_type(object.get())) {
    case H5I_GROUP:
      return found::group;
    case H5I_DATASET:
      return found::dataset;
    default:
      return found::other;
  }
}

/// \brief Checks the groups on the way to `w.name`: each prefix must be a group, or (when
/// `may_be_missing`) absent from some point on. `last` receives what the name itself is,
/// `parent` whether the group that would hold it exists.
inline io_result walk_to(hid_t file, where const& w, bool may_be_missing, found& last,
                         bool& parent) {
  if (w.name.empty() || w.name.find_first_not_of('/') == std::string::npos)
    return w.fail("not a dataset name");
  std::vector<std::string> const steps = prefixes(w.name);
  for (std::size_t k = 0; k < steps.size(); ++k) {
    found const f = look_up(file, steps[k]);
    bool const is_last = k + 1 == steps.size();
    if (f == found::error) return w.fail_hdf5("cannot look up '" + steps[k] + "'");
    if (f == found::nothing) {
      last = found::nothing;
      parent = is_last;
      if (may_be_missing) return io_result();
      return w.fail(is_last ? "no such dataset in the file" : "no group '" + steps[k] + "'");
    }
    if (is_last) {
      last = f;
      parent = true;
    } else if (f != found::group) {
      return w.fail("'" + steps[k] + "' is not a group");
    }
  }
  return io_result();
}

}  // namespace internal
}  // namespace h5
}  // namespace ovra

#endif  // OVRA_SRC_HDF5_NAMES_HPP
