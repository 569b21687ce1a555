// HDF5 identifiers closed with their objects, HDF5's messages, and the silencing of its
// error printing (`session`, `guarded`): how every call of the HDF5 layer holds what it
// opens and reports what failed.
//
// Internal to libovra_hdf5 and libovra_hdf5_distributed (hidden, never installed): each
// library compiles it against its own HDF5 flavour, and the functions are inline so that
// each holds the copies it uses.
#ifndef OVRA_SRC_HDF5_HANDLES_HPP
#define OVRA_SRC_HDF5_HANDLES_HPP

#include <hdf5.h>

#include <string>

#include "ovra/hdf5.hpp"

namespace ovra {
namespace h5 {
namespace internal {

/// An HDF5 identifier, closed with its object.
class handle {
 public:
  using closer = herr_t (*)(hid_t);
  handle() = default;
  handle(hid_t id, closer close) noexcept : id_(id), close_(close) {}
  handle(handle const&) = delete;
  handle& operator=(handle const&) = delete;
  handle(handle&& h) noexcept : id_(h.id_), close_(h.close_) { h.id_ = -1; }
  handle& operator=(handle&& h) noexcept {
    if (this != &h) {
      reset();
      id_ = h.id_;
      close_ = h.close_;
      h.id_ = -1;
    }
    return *this;
  }
  ~handle() { reset(); }
  /// Whether the call that made it succeeded.
  explicit operator bool() const noexcept { return id_ >= 0; }
  /// The identifier.
  hid_t get() const noexcept { return id_; }
  /// Closes now; returns whether the close succeeded (true when nothing was open).
  bool reset() noexcept {
    bool ok = true;
    if (id_ >= 0 && close_ != nullptr) ok = close_(id_) >= 0;
    id_ = -1;
    return ok;
  }

 private:
  hid_t id_ = -1;
  closer close_ = nullptr;
};

/// \brief The most specific message on HDF5's error stack for this thread ("HDF5 gave no
/// reason" when it is empty), and clears the stack.
///
/// The entries of the plugin loader's search are passed over: a filter that is neither
/// built in nor found as a plugin is named by the entry above them ("required filter 'lzf'
/// is not registered"), where the search itself only says which folder it could not open.
inline std::string hdf5_message() {
  struct found {
    std::string text;
  } f;
  auto const visit = [](unsigned, H5E_error2_t const* e, void* data) -> herr_t {
    std::string& text = static_cast<found*>(data)->text;
    if (!text.empty() || e->maj_num == H5E_PLUGIN) return 0;
    if (e->desc != nullptr && e->desc[0] != '\0') text = e->desc;
    char minor[256] = {0};
    if (H5Eget_msg(e->min_num, nullptr, minor, sizeof minor) > 0 && minor[0] != '\0')
      text = text.empty() ? std::string(minor) : text + " (" + minor + ")";
    return 0;
  };
  static_cast<void>(H5Ewalk2(H5E_DEFAULT, H5E_WALK_UPWARD, visit, &f));
  static_cast<void>(H5Eclear2(H5E_DEFAULT));
  // HDF5's texts quote names and paths taken from the file.
  return f.text.empty() ? std::string("HDF5 gave no reason") : ovra::detail::printable(f.text);
}

/// \brief While it lives, HDF5 prints no errors; on the way out its printing is restored.
///
/// HDF5 keeps one such setting per thread in a thread-safe build.
class session {
 public:
  session() noexcept {
    // What cannot be read cannot be restored: then the setting is left alone.
    saved_ = H5Eget_auto2(H5E_DEFAULT, &func_, &data_) >= 0;
    if (saved_) static_cast<void>(H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr));
  }
  ~session() {
    if (saved_) static_cast<void>(H5Eset_auto2(H5E_DEFAULT, func_, data_));
  }
  session(session const&) = delete;
  session& operator=(session const&) = delete;

 private:
  H5E_auto2_t func_ = nullptr;
  void* data_ = nullptr;
  bool saved_ = false;
};

/// The file and dataset a call works on, and the failures it reports.
struct where {
  std::string const& path;
  std::string const& name;

  /// "'path' dataset 'name': what".
  io_result fail(std::string const& what) const {
    return io_result::failure("'" + path + "' dataset '" + name + "': " + what);
  }
  /// As `fail`, followed by HDF5's message for the call that just failed. REQUIRES: no HDF5
  /// call (a handle's close included) since the one that failed.
  io_result fail_hdf5(std::string const& what) const { return fail(what + ": " + hdf5_message()); }
};

/// \brief Why a step of several HDF5 calls failed, read where it failed: HDF5's message for
/// the call that just failed, or a text of ovra's own.
///
/// Every HDF5 call clears HDF5's error stack, the close of an identifier included, so a step
/// records its reason at the failing call, before any of its handles close. The first
/// reason recorded is kept: the calls that follow a failure (a collective transfer every
/// rank must join, a cleanup) cannot replace it.
class reason {
 public:
  /// Records HDF5's message for the call that just failed; returns false.
  bool hdf5() {
    if (text_.empty()) text_ = hdf5_message();
    return false;
  }
  /// Records ovra's own account of the failure ("cannot allocate a transfer buffer");
  /// returns false.
  bool own(char const* text) {
    if (text_.empty()) {
      text_ = text;
      own_ = true;
    }
    return false;
  }
  /// The failure: "what: HDF5's message", or ovra's own account alone.
  io_result fail(where const& w, std::string const& what) const {
    if (own_) return w.fail(text_);
    return w.fail(what + ": " + (text_.empty() ? std::string("HDF5 gave no reason") : text_));
  }

 private:
  std::string text_;
  bool own_ = false;
};

/// Runs `call(args...)` in a session so that no exception leaves an entry point: memory
/// that cannot be had becomes a failure (the short text needs no allocation).
template <class Call, class... Args>
io_result guarded(Call call, Args&&... args) noexcept {
  try {
    session quiet;
    return call(args...);
  } catch (...) {
    return io_result::failure("out of memory");
  }
}

}  // namespace internal
}  // namespace h5
}  // namespace ovra

#endif  // OVRA_SRC_HDF5_HANDLES_HPP
