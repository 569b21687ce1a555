// Typed test lists drawn from the published instantiation set, so that a type added to or
// removed from the set is added to or removed from every typed test at once.
#ifndef OVRA_TESTS_SUPPORT_INSTANTIATION_SET_HPP
#define OVRA_TESTS_SUPPORT_INSTANTIATION_SET_HPP

#include <gtest/gtest.h>

#include <complex>
#include <type_traits>

#include "ovra/detail/instantiations.hpp"

namespace ovra_test {

// The set's lists expand to ", A , B , C": a leading placeholder absorbs the first comma.
template <class Placeholder, class... Ts>
struct listed {
  using type = ::testing::Types<Ts...>;
};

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

}  // namespace ovra_test

#define OVRA_TEST_ELEMENT(T) , T
/// The element types of the dynamic families.
using published_element_types = ovra_test::listed<void OVRA_ELEMENT_TYPES(OVRA_TEST_ELEMENT)>::type;
#undef OVRA_TEST_ELEMENT

/// `List` filtered by `Keep`.
template <template <class> class Keep, class List>
using published_kept = typename ovra_test::kept_of<Keep, List>::type;

#endif  // OVRA_TESTS_SUPPORT_INSTANTIATION_SET_HPP
