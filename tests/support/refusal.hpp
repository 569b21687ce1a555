// The check every file format's tests make of a bad input: the call is refused, its message
// names what is wrong and holds no control byte (bytes from the file are escaped), and the
// container is the handle it was.
#ifndef OVRA_TESTS_SUPPORT_REFUSAL_HPP
#define OVRA_TESTS_SUPPORT_REFUSAL_HPP

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <type_traits>
#include <utility>

#include "ovra/io_result.hpp"

namespace ovra_test {

/// Whether `a` and `b` are one handle: `operator==` where the class has it (buffer, window
/// and shape), else the same elements at the same place.
template <class X>
auto same_handle(X const& a, X const& b, int) -> decltype(bool(a == b)) {
  return a == b;
}
template <class X>
bool same_handle(X const& a, X const& b, long) {
  return a.data() == b.data() && a.size() == b.size();
}

/// Whether `text` holds a byte below 0x20 or 0x7F.
inline bool has_control_byte(std::string const& text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
  return false;
}

/// \brief Runs `call(x)` on a copy of the handle `x` and succeeds when it is refused with a
/// message that contains each of `says` and no control byte, the handle left as it was.
///
/// EXPECT_TRUE(refuses([&](dense2D<double>& m) { return mm::load(path, m); },
///                     dense2D<double>(2, 2, 7.0), {"line 3", path}));
template <class X, class Call>
::testing::AssertionResult refuses(Call&& call, X x, std::initializer_list<std::string> says) {
  X const before = x;
  ovra::io_result const r = std::forward<Call>(call)(x);
  std::string const shown = ovra::detail::printable(r.message());
  if (r.ok()) return ::testing::AssertionFailure() << "accepted; expected a refusal";
  for (std::string const& s : says)
    if (r.message().find(s) == std::string::npos)
      return ::testing::AssertionFailure()
             << "the message '" << shown << "' does not name '" << s << "'";
  if (has_control_byte(r.message()))
    return ::testing::AssertionFailure() << "the message '" << shown << "' holds a control byte";
  if (!same_handle(x, before, 0))
    return ::testing::AssertionFailure() << "the refusal '" << shown << "' changed the container";
  return ::testing::AssertionSuccess();
}
/// `refuses` with one text to name.
template <class X, class Call>
::testing::AssertionResult refuses(Call&& call, X x, std::string const& says) {
  return refuses(std::forward<Call>(call), std::move(x), {says});
}

}  // namespace ovra_test

#endif  // OVRA_TESTS_SUPPORT_REFUSAL_HPP
