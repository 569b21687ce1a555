// Typed test lists drawn from the published instantiation set, so that a type added to or
// removed from the set is added to or removed from every typed test at once.
#ifndef OVRA_TESTS_SUPPORT_INSTANTIATION_SET_HPP
#define OVRA_TESTS_SUPPORT_INSTANTIATION_SET_HPP

#include <gtest/gtest.h>

#include <complex>
#include <string>
#include <type_traits>

#include "ovra/detail/published.hpp"

namespace ovra_test {

// ::testing::Types of the members of a list made with OVRA_DETAIL_TYPE_LIST.
template <class List>
struct types_of_list;
template <class... Ts>
struct types_of_list<::ovra::detail::type_list<Ts...>> {
  using type = ::testing::Types<Ts...>;
};
template <class List>
using types_of = typename types_of_list<List>::type;

// The members of ::testing::Types<Ts...> for which Keep<T>::value holds.
template <template <class> class Keep, class List, class... Kept>
struct kept_of;
template <template <class> class Keep, class... Kept>
struct kept_of<Keep, ::testing::Types<>, Kept...> {
  using type = ::testing::Types<Kept...>;
};
template <template <class> class Keep, class First, class... Rest, class... Kept>
struct kept_of<Keep, ::testing::Types<First, Rest...>, Kept...>
    : std::conditional_t<Keep<First>::value,
                         kept_of<Keep, ::testing::Types<Rest...>, Kept..., First>,
                         kept_of<Keep, ::testing::Types<Rest...>, Kept...>> {};

/// Calls `f(T())` for each member `T` of a `detail::type_list`, in order.
template <class... Ts, class F>
void for_each_of(::ovra::detail::type_list<Ts...>, F&& f) {
  int const done[] = {0, (f(Ts()), 0)...};
  static_cast<void>(done);
}

/// Calls `f(T())` for each element type of the dynamic families: a loop over the published
/// set where one test covers every type (a typed test, where each type is a test of its own).
template <class F>
void for_each_published_element(F&& f) {
  for_each_of(::ovra::detail::published_elements(), f);
}

// Typed test names by the type's position in its list (gtest's third argument, which
// clang's -Wpedantic wants given).
struct position_names {
  template <class T>
  static std::string GetName(int i) {
    return std::to_string(i);
  }
};

}  // namespace ovra_test

/// The element types of the dynamic families.
using published_element_types = ovra_test::types_of<ovra::detail::published_elements>;

/// `List` filtered by `Keep`.
template <template <class> class Keep, class List>
using published_kept = typename ovra_test::kept_of<Keep, List>::type;

#endif  // OVRA_TESTS_SUPPORT_INSTANTIATION_SET_HPP
