// The dimension and storage paths of symmetric_full, and the instantiation set of the
// symmetric classes.
#include "ovra/symmetric.hpp"

namespace ovra {

template <class T>
void symmetric_full<T>::reserve(unsigned int n) {
  if (detail::packed_dim_fits(n) && !resizes_in_place(n))
    static_cast<void>(__entries.reserve(detail::packed_entries(n), 1));
}

template <class T>
bool symmetric_full<T>::resize(unsigned int n) {
  if (!detail::packed_dim_fits(n)) return false;
  if (!__entries.resize(detail::packed_entries(n))) return false;
  __dim = n;
  return true;
}

template <class T>
bool symmetric_full<T>::resize(unsigned int n, T value) {
  if (!detail::packed_dim_fits(n)) return false;
  if (!__entries.resize(detail::packed_entries(n), value)) return false;
  __dim = n;
  return true;
}

template <class T>
bool symmetric_full<T>::copy(symmetric_full const& a) {
  if (!__entries.copy(a.__entries)) {
    // The entries are not a's: no dimension may claim them. The room the failed copy left
    // in the entry count goes too, so that the count matches the dimension 0.
    clear();
    return false;
  }
  __dim = a.__dim;
  return true;
}

template <class T>
bool symmetric_full<T>::reallocate() {
  // The dimension stays: the fresh buffer holds exactly the same entries.
  return __entries.reallocate();
}

template <class T>
void symmetric_full<T>::clear_hard() {
  __entries.clear_hard();
  __dim = 0;
}

#define OVRA_DETAIL_INSTANTIATE(T) template class symmetric_full<T>;
OVRA_ELEMENT_TYPES(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE
#define OVRA_DETAIL_INSTANTIATE(T, N) template class symmetric_fixed<T, N>;
OVRA_SYMMETRIC_FIXED_SET(OVRA_DETAIL_INSTANTIATE)
#undef OVRA_DETAIL_INSTANTIATE

}  // namespace ovra
