// ovra/detail/published.hpp — the published set as type lists and as text.
//
// The lists of ovra/detail/instantiations.hpp call their argument once per instantiation.
// This header turns them into type lists, with the tests of whether an argument list is
// published, and into the text that the class templates' static_asserts show when it is
// not; so neither the set's members nor its description is written out anywhere else.
#ifndef OVRA_DETAIL_PUBLISHED_HPP
#define OVRA_DETAIL_PUBLISHED_HPP

#include <complex>
#include <type_traits>

#include "ovra/detail/instantiations.hpp"

namespace ovra {
namespace detail {

/// A list of types.
template <class... Ts>
struct type_list {};

/// The arguments of a fixed-size instantiation as one type: the element type and the sizes.
template <class T, unsigned int... Sizes>
struct shape {};

/// `type_list<Ts...>` of the entries `void, Ts...`: see OVRA_DETAIL_TYPE_LIST.
template <class Void, class... Ts>
struct listed {
  using type = type_list<Ts...>;
};

/// False for every type: delays a static_assert until its template is instantiated (the
/// primary of a per-layer element table, which names the published set when it fires).
template <class T>
struct dependent_false : std::false_type {};

/// Whether U is one of the types of `List`.
template <class U, class List>
struct is_listed;
template <class U, class... Ts>
struct is_listed<U, type_list<Ts...>> : std::bool_constant<(std::is_same<U, Ts>::value || ...)> {};

}  // namespace detail
}  // namespace ovra

/// The `detail::type_list` of a published set: `ENTRY(arguments...)` spells one member with a
/// comma before it (`, T`), and a leading `void` takes the first comma.
#define OVRA_DETAIL_TYPE_LIST(SET, ENTRY) ::ovra::detail::listed<void SET(ENTRY)>::type
/// A list entry: the element type itself.
#define OVRA_DETAIL_TYPE_ENTRY(T) , T
/// A list entry: a fixed-size instantiation's arguments as a `detail::shape`.
#define OVRA_DETAIL_SHAPE_ENTRY(...) , ::ovra::detail::shape<__VA_ARGS__>
/// The members of a published set as text, for a static_assert's message:
/// ` (int) (unsigned int) ...` or ` (unsigned int, 2) (unsigned int, 3) ...`.
#define OVRA_DETAIL_SET_TEXT(SET) SET(OVRA_DETAIL_MEMBER_TEXT)
/// One member as text (see OVRA_DETAIL_SET_TEXT).
#define OVRA_DETAIL_MEMBER_TEXT(...) " (" #__VA_ARGS__ ")"

namespace ovra {
namespace detail {

/// The element types of the dynamic families.
using published_elements = OVRA_DETAIL_TYPE_LIST(OVRA_ELEMENT_TYPES, OVRA_DETAIL_TYPE_ENTRY);
/// The (T, N) of the published `vector_fixed`.
using published_vector_fixed = OVRA_DETAIL_TYPE_LIST(OVRA_VECTOR_FIXED_SET,
                                                     OVRA_DETAIL_SHAPE_ENTRY);
/// The (T, M, N) of the published `matrix_fixed`.
using published_matrix_fixed = OVRA_DETAIL_TYPE_LIST(OVRA_MATRIX_FIXED_SET,
                                                     OVRA_DETAIL_SHAPE_ENTRY);
/// The (T, N) of the published `symmetric_fixed`.
using published_symmetric_fixed = OVRA_DETAIL_TYPE_LIST(OVRA_SYMMETRIC_FIXED_SET,
                                                        OVRA_DETAIL_SHAPE_ENTRY);

/// Whether U is one of the element types the library is built for.
template <class U>
constexpr bool is_published_element() noexcept {
  return is_listed<U, published_elements>::value;
}
/// `is_published_element<T>()` as a type trait.
template <class T>
struct is_element_type : std::integral_constant<bool, is_published_element<T>()> {};
/// Whether `vector_fixed<U, L>` is in the published set.
template <class U, unsigned int L>
constexpr bool is_published_vector_fixed() noexcept {
  return is_listed<shape<U, L>, published_vector_fixed>::value;
}
/// Whether `matrix_fixed<U, R, C>` is in the published set.
template <class U, unsigned int R, unsigned int C>
constexpr bool is_published_matrix_fixed() noexcept {
  return is_listed<shape<U, R, C>, published_matrix_fixed>::value;
}
/// Whether `symmetric_fixed<U, L>` is in the published set.
template <class U, unsigned int L>
constexpr bool is_published_symmetric_fixed() noexcept {
  return is_listed<shape<U, L>, published_symmetric_fixed>::value;
}

}  // namespace detail
}  // namespace ovra

#endif  // OVRA_DETAIL_PUBLISHED_HPP
