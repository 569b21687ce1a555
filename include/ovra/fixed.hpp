// ovra/fixed.hpp — fixed-size vectors and column-major matrices held by value.
//
// `vector_fixed<T, N>` and `matrix_fixed<T, M, N>` carry their shape in the type and own
// their values directly: no shared buffer, no owner count, no heap memory. Each object is
// exactly its values, stored one after another (a matrix column by column), with no other
// field and no virtual table, so it is standard-layout and trivially copyable and copies
// bit for bit. Shape queries are constants of the type and are therefore static members.
//
// Equality compares values with the element type's own `==` (no tolerance): a NaN differs
// from itself and +0 equals -0.
#ifndef OVRA_FIXED_HPP
#define OVRA_FIXED_HPP

#include <algorithm>

#include "ovra/config.hpp"
#include "ovra/segments.hpp"
#include "ovra/vector_num.hpp"

namespace ovra {

/// \brief Fixed-size vector of N values of type T, held by value.
///
/// A default-constructed vector leaves its values as they were in memory. There is no
/// indexing member: values are reached through `data()`, `begin()`, `front()` and `back()`.
template <class T, unsigned int N>
class OVRA_API vector_fixed {
 public:
  using value_type = T;

  /// \name Construction and assignment
  ///@{
  /// Values left unset.
  vector_fixed() noexcept = default;
  /// Every value set to `x`.
  explicit vector_fixed(T x) noexcept { detail::fill_n(__values, N, x); }
  /// The N values read from `p` in index order. REQUIRES: `p` addresses N readable values.
  explicit vector_fixed(T const* p) noexcept { detail::copy_n(p, N, __values); }
  /// Copies the N values (trivially: the object is its values).
  vector_fixed(vector_fixed const&) noexcept = default;
  /// Copies the N values; returns this vector.
  vector_fixed& operator=(vector_fixed const&) noexcept = default;
  /// Sets every value to `x`; returns `x`, not the vector.
  T operator=(T x) noexcept {
    detail::fill_n(__values, N, x);
    return x;
  }
  ///@}

  /// \name Comparison
  ///@{
  /// Value equality in index order, stopping at the first unequal pair; the element type's
  /// own `==` decides (NaN unequal to itself, +0 equal to -0).
  bool operator==(vector_fixed const& o) const noexcept {
    return std::equal(__values, __values + N, o.__values);
  }
  /// The negation of `operator==`.
  bool operator!=(vector_fixed const& o) const noexcept { return !(*this == o); }
  ///@}

  /// \name Access
  ///@{
  /// Value 0.
  T& front() noexcept { return __values[0]; }
  /// A copy of value 0.
  T front() const noexcept { return __values[0]; }
  /// Value N - 1.
  T& back() noexcept { return __values[N - 1]; }
  /// A copy of value N - 1.
  T back() const noexcept { return __values[N - 1]; }
  /// Value 0; valid as long as the object exists.
  T* begin() noexcept { return __values; }
  T const* begin() const noexcept { return __values; }
  T const* cbegin() const noexcept { return __values; }
  /// Value 0 (same as `begin()`).
  T* data() noexcept { return __values; }
  T const* data() const noexcept { return __values; }
  T const* cdata() const noexcept { return __values; }
  /// One past value N - 1.
  T* end() noexcept { return __values + N; }
  T const* end() const noexcept { return __values + N; }
  T const* cend() const noexcept { return __values + N; }
  ///@}

  /// \name Shape
  ///@{
  /// N.
  static unsigned int size() noexcept { return N; }
  /// N.
  static unsigned int entries() noexcept { return N; }
  /// N. A const member rather than a static one, unlike `size()`: it answers for the object
  /// in the same way as the dynamic containers' `ld()`.
  unsigned int ld() const noexcept { return N; }
  /// N * sizeof(T): the object's size in bytes.
  static unsigned int size_of() noexcept { return N * sizeof(T); }
  /// False: a fixed vector always holds N > 0 values.
  static bool empty() noexcept { return false; }
  ///@}

 private:
  T __values[N];
};

extern template class vector_fixed<unsigned int, 2>;
extern template class vector_fixed<unsigned int, 3>;
extern template class vector_fixed<unsigned int, 4>;
extern template class vector_fixed<unsigned int, 6>;
extern template class vector_fixed<unsigned int, 8>;
extern template class vector_fixed<unsigned int, 9>;
extern template class vector_fixed<unsigned int, 12>;
extern template class vector_fixed<float, 2>;
extern template class vector_fixed<float, 3>;
extern template class vector_fixed<float, 4>;
extern template class vector_fixed<float, 6>;
extern template class vector_fixed<float, 8>;
extern template class vector_fixed<float, 9>;
extern template class vector_fixed<float, 12>;
extern template class vector_fixed<double, 2>;
extern template class vector_fixed<double, 3>;
extern template class vector_fixed<double, 4>;
extern template class vector_fixed<double, 6>;
extern template class vector_fixed<double, 8>;
extern template class vector_fixed<double, 9>;
extern template class vector_fixed<double, 12>;

}  // namespace ovra

#endif  // OVRA_FIXED_HPP
