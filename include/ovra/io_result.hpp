// ovra/io_result.hpp — the outcome of a file operation: success, or a message that says why not.
//
// The readers and writers of the opt-in file headers (ovra/npy.hpp, ovra/matrix_market.hpp)
// report through this type, never through exceptions: `ok()` is true when the operation was
// done in full, and otherwise `message()` names the file and the reason (the system's text
// for a failed open, write or rename; the fault found for bad input). A failed operation
// changes neither the container it was given nor the file it was to replace.
#ifndef OVRA_IO_RESULT_HPP
#define OVRA_IO_RESULT_HPP

#include <cstddef>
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

namespace detail {

/// \brief Bytes taken from a file, fit to be quoted in a message: each control byte (below
/// 0x20, and 0x7F) and each backslash is written as an escape (`\x00`, `\\`), so that a NUL
/// cannot cut the message short and a line end or terminal sequence cannot forge its text.
/// Other bytes (UTF-8 text included) are kept.
inline std::string printable(char const* text, std::size_t size) {
  static char const digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(size);
  for (std::size_t k = 0; k < size; ++k) {
    unsigned char const c = static_cast<unsigned char>(text[k]);
    if (c == '\\') {
      out += "\\\\";
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\x";
      out += digits[c >> 4];
      out += digits[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}
/// `printable` of a whole string.
inline std::string printable(std::string const& text) {
  return printable(text.data(), text.size());
}

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_IO_RESULT_HPP
