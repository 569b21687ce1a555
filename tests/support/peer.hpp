// The test programs' one way into ovra's private state: the classes name
// ovra::detail::test_peer as a friend, and only the tests define it, here.
#ifndef OVRA_TESTS_SUPPORT_PEER_HPP
#define OVRA_TESTS_SUPPORT_PEER_HPP

#include "ovra/dense1D.hpp"

namespace ovra {
namespace detail {

struct test_peer {
  /// The buffer object a vector holds.
  template <class T, unsigned int A>
  static vector_num<T, A> const* buffer(dense1D<T, A> const& v) noexcept {
    return v.__storage.ptr();
  }
  /// The owner count of a vector's buffer.
  template <class T, unsigned int A>
  static int owners(dense1D<T, A> const& v) noexcept {
    return v.__storage->use_count();
  }
};

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_TESTS_SUPPORT_PEER_HPP
