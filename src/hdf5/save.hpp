// The save transaction, written once for the serial and the collective saves: the name
// checked whole, the file opened or created, the groups on the way walked, the replace rule,
// the temporary dataset and its leftovers, the move to the name, and the flush. A failed
// save leaves the file as it was under every name (the groups it made taken back, a file it
// made removed); only space HDF5 took for the data may stay in the file.
//
// The steps meet the ranks through a hook (`one_process` when serial): it agrees on every
// local outcome, names the one process that does the file system's steps alone, and checks
// each process's own view of the file (whether it exists, whether it opens) before the open
// every process makes.
//
// Internal to libovra_hdf5 and libovra_hdf5_distributed (hidden, never installed): each
// library compiles it against its own HDF5 flavour, and the functions are inline so that
// each holds the copies it uses.
#ifndef OVRA_SRC_HDF5_SAVE_HPP
#define OVRA_SRC_HDF5_SAVE_HPP

#include <hdf5.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <string>

#include "handles.hpp"
#include "layout.hpp"
#include "names.hpp"

namespace ovra {
namespace h5 {
namespace internal {

/// The name a dataset is written under before it takes its own: its name with this suffix.
inline constexpr char temporary_suffix[] = ".ovra-new";
/// The attribute that marks a temporary dataset as a save's own; a save removes a leftover
/// temporary only when it carries the mark (an object of the user's never does).
inline constexpr char temporary_mark[] = "ovra_temporary";

/// The hook of a save with one process: every outcome stands as it is.
struct one_process {
  io_result agree(io_result const& r) const { return r; }
  bool first() const noexcept { return true; }
  io_result same_view(std::string const&, bool) const { return io_result(); }
  io_result check_view(std::string const&) const { return io_result(); }
  hid_t access() const noexcept { return H5P_DEFAULT; }
};

/// \brief Refuses a name that cannot name a new dataset, before anything is created: an
/// empty one, one that ends with '/' (it names a group: "/new/"), and one with a part "."
/// (the group itself).
inline io_result check_dataset_name(where const& w) {
  std::string const& n = w.name;
  if (n.empty() || n.find_first_not_of('/') == std::string::npos)
    return w.fail("not a dataset name");
  if (n.back() == '/') return w.fail("not a dataset name: it ends with '/'");
  for (std::size_t k = 0; k < n.size();) {
    std::size_t const end = n.find('/', k) == std::string::npos ? n.size() : n.find('/', k);
    if (end - k == 1 && n[k] == '.') return w.fail("not a dataset name: '.' names a group");
    k = end + 1;
  }
  return io_result();
}

/// Whether the object at `name` carries the temporary mark (false when it cannot be told).
inline bool marked_temporary(hid_t file, std::string const& name) {
  return H5Aexists_by_name(file, name.c_str(), temporary_mark, H5P_DEFAULT) > 0;
}

/// Marks the open dataset as a save's temporary one.
inline bool mark_temporary(hid_t dataset) {
  handle space(H5Screate(H5S_SCALAR), H5Sclose);
  if (!space) return false;
  handle mark(
      H5Acreate2(dataset, temporary_mark, H5T_NATIVE_INT, space.get(), H5P_DEFAULT, H5P_DEFAULT),
      H5Aclose);
  int const one = 1;
  return mark && H5Awrite(mark.get(), H5T_NATIVE_INT, &one) >= 0;
}

/// \brief The save of one dataset of element type `type` and geometry `g` under `w.name`:
/// `fill(dataset, g)` writes the elements (and the layout's mark) into the new dataset, whose
/// geometry `g` then is (with its chunks), and returns its outcome on this process. Every step's
/// outcome is agreed through `ranks`.
///
/// The new dataset is written under the name with `temporary_suffix`, marked, and moved to
/// the name only once written (removing the old dataset when `o.replace()` allows). On
/// failure every name of the file holds what it held: the temporary dataset and every group
/// the save made are removed, and a file the save made is removed. (One exception: a move
/// that fails after the old dataset was removed keeps the new one under the temporary name,
/// and the message says so.)
template <class Ranks, class Fill>
io_result save_transaction(where const& w, options const& o, geometry g, hid_t type,
                           Ranks const& ranks, Fill fill) {
  io_result r = check_dataset_name(w);
  if (!r.ok()) return r;
  std::string const& path = w.path;
  std::string const temp = w.name + temporary_suffix;
  struct stat st;
  bool const existed = ::stat(path.c_str(), &st) == 0;
  if (!(r = ranks.same_view(path, existed)).ok()) return r;
  handle file;
  bool made_file = false;  // by this process
  // A refusal closes the file on every process and removes a file this save made.
  auto const give_up = [&](io_result const& why) {
    file.reset();
    if (made_file) static_cast<void>(::unlink(path.c_str()));
    return ranks.agree(why);  // no process goes on before the file is gone
  };
  // A new file is made by one process alone, so that every process then opens a file that
  // exists, once it has seen it in its own view.
  if (!existed && ranks.first()) {
    handle made(H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT), H5Fclose);
    made_file = bool(made);
    if (!made) r = io_result::failure("cannot create '" + path + "': " + hdf5_message());
    if (made && !made.reset())
      r = io_result::failure("cannot write '" + path + "': " + hdf5_message());
  }
  if (!(r = ranks.agree(r)).ok()) return give_up(r);
  if (!(r = ranks.agree(ranks.check_view(path))).ok()) return give_up(r);
  file = open_file(path, true, ranks.access());
  if (!(r = ranks.agree(file ? io_result() : not_hdf5(path, true))).ok()) return give_up(r);
  hid_t const f = file.get();

  found last = found::nothing;
  std::string made_group;  // the first group the save makes, under which all it makes lies
  r = walk_to(f, w, true, last, made_group);
  if (r.ok() && last == found::dataset && !o.replace())
    r = w.fail("a dataset of that name exists (ovra::h5::replace replaces it)");
  if (r.ok() && last != found::dataset && last != found::nothing)
    r = w.fail("the name is taken by a group or another object");
  if (r.ok() && made_group.empty()) {
    found const left = look_up(f, temp);
    if (left == found::error) {
      r = w.fail_hdf5("cannot look up '" + temp + "'");
    } else if (left != found::nothing && !marked_temporary(f, temp)) {
      r = w.fail("'" + temp + "' is taken by an object that is not a save's leftover: remove or " +
                 "rename it");
    } else if (left != found::nothing && H5Ldelete(f, temp.c_str(), H5P_DEFAULT) < 0) {
      r = w.fail_hdf5("cannot remove the leftover '" + temp + "'");
    }
  }
  if (!(r = ranks.agree(r)).ok()) return give_up(r);

  // Takes back what the save made in the file: the temporary dataset, or the groups on the
  // way to it (which hold nothing else).
  auto const take_back = [&](io_result const& why) {
    static_cast<void>(
        H5Ldelete(f, made_group.empty() ? temp.c_str() : made_group.c_str(), H5P_DEFAULT));
    return give_up(why);
  };
  reason why;  // read before the next HDF5 call clears it
  handle dataset = create_dataset(f, temp, type, g, o);
  if (!dataset) {
    why.hdf5();
  } else if (!mark_temporary(dataset.get())) {
    why.hdf5();
    dataset.reset();
  }
  r = dataset ? io_result() : why.fail(w, "cannot write the dataset");
  if (!(r = ranks.agree(r)).ok()) return take_back(r);
  // The mark goes only once every process has written its part (removing it is collective).
  r = ranks.agree(fill(dataset.get(), static_cast<geometry const&>(g)));
  if (r.ok() && H5Adelete(dataset.get(), temporary_mark) < 0)
    r = w.fail_hdf5("cannot write the dataset");
  if (!dataset.reset() && r.ok()) r = w.fail_hdf5("cannot write the dataset");
  if (!(r = ranks.agree(r)).ok()) return take_back(r);
  if (last == found::dataset && H5Ldelete(f, w.name.c_str(), H5P_DEFAULT) < 0)
    r = w.fail_hdf5("cannot remove the old dataset");
  if (!(r = ranks.agree(r)).ok()) return take_back(r);
  if (H5Lmove(f, temp.c_str(), f, w.name.c_str(), H5P_DEFAULT, H5P_DEFAULT) < 0)
    r = w.fail_hdf5("cannot name the new dataset");
  // Once the old dataset is gone, the new one is the only copy of the data: it stays under
  // the temporary name (unmarked, so no later save removes it).
  if (!(r = ranks.agree(r)).ok())
    return last == found::dataset
               ? give_up(io_result::failure(r.message() + " (it is kept as '" + temp + "')"))
               : take_back(r);
  bool const flushed = H5Fflush(f, H5F_SCOPE_LOCAL) >= 0;
  io_result const unflushed = flushed ? io_result() : w.fail_hdf5("cannot write the file");
  bool const closed = file.reset();
  r = ranks.agree(!unflushed.ok() ? unflushed
                  : closed        ? io_result()
                                  : w.fail_hdf5("cannot write the file"));
  return r.ok() ? r : give_up(r);
}

}  // namespace internal
}  // namespace h5
}  // namespace ovra

#endif  // OVRA_SRC_HDF5_SAVE_HPP
