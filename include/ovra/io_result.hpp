// ovra/io_result.hpp — the outcome of a file operation: success, or a message that says why not.
//
// The readers and writers of the opt-in file headers (ovra/npy.hpp, ovra/matrix_market.hpp)
// report through this type, never through exceptions: `ok()` is true when the operation was
// done in full, and otherwise `message()` names the file and the reason (the system's text
// for a failed open, write or rename; the fault found for bad input). A failed operation
// changes neither the container it was given nor the file it was to replace.
#ifndef OVRA_IO_RESULT_HPP
#define OVRA_IO_RESULT_HPP

#include <string>
#include <utility>

namespace ovra {

/// \brief Success, or failure with a message: what every ovra file operation returns.
///
/// Marked `[[nodiscard]]`: a result that is dropped is a failure that nobody hears of.
class [[nodiscard]] io_result {
 public:
  /// Success: `ok()` true, `message()` empty.
  io_result() = default;
  /// A failure whose message is `why` (never empty: an empty text becomes "failed").
  static io_result failure(std::string why) {
    io_result r;
    r.__ok = false;
    r.__message = why.empty() ? std::string("failed") : std::move(why);
    return r;
  }
  /// Whether the operation was done in full.
  bool ok() const noexcept { return __ok; }
  /// Empty on success; otherwise the file and the reason.
  std::string const& message() const noexcept { return __message; }

 private:
  bool __ok = true;
  std::string __message;
};

}  // namespace ovra

#endif  // OVRA_IO_RESULT_HPP
