// Visits the element types of the published set at compile time: every per-layer element
// table is instantiated for each of them, so a type added to the set without an entry in
// some layer stops the build here, with that table's message, not at link time.
#ifndef OVRA_TESTS_SUPPORT_ELEMENT_TABLES_HPP
#define OVRA_TESTS_SUPPORT_ELEMENT_TABLES_HPP

#include "ovra/detail/published.hpp"

namespace ovra_test {

/// `Visit::of<T>()` for every T of the list, summed: each call instantiates one table entry.
template <class Visit, class... Ts>
int visit_elements(ovra::detail::type_list<Ts...>) {
  return (Visit::template of<Ts>() + ... + 0);
}

/// `Visit::of<T>()` for every element type of the published set.
template <class Visit>
int visit_published() {
  return visit_elements<Visit>(ovra::detail::published_elements{});
}

}  // namespace ovra_test

#endif  // OVRA_TESTS_SUPPORT_ELEMENT_TABLES_HPP
