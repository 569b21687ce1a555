// ovra/eigen.hpp — zero-copy Eigen::Map views of ovra containers (opt-in).
//
// Nothing in ovra includes this header; include it where you want Eigen's arithmetic on
// numbers that ovra keeps. `ovra::as_eigen(x)` wraps the elements of `x` where they lie,
// without copying them:
//
//   dense1D<T>                 Eigen::Map<Eigen::Matrix<T, Dynamic, 1>>
//   dense2D<T>                 Eigen::Map<Eigen::Matrix<T, Dynamic, Dynamic>, Unaligned,
//                                         Eigen::OuterStride<>>, outer stride = ld()
//   vector_fixed<T, N>         Eigen::Map<Eigen::Matrix<T, N, 1>>
//   matrix_fixed<T, M, N>      Eigen::Map<Eigen::Matrix<T, M, N>>
//   a column segment record    a column vector map of the column's stored entries
//
// A read-only container gives a map of const elements. The outer stride is what lets a
// `sub_matrix` view (ld > rows) be used as it is: Eigen steps from column to column by ld,
// and the gap elements between the view's columns are never read or written.
//
// A map, like a segment record, takes no share in the storage: it is valid while the
// container's storage stays where it is (no growth, re-layout or release). Handles
// (`dense1D`, `dense2D`) may be temporaries, e.g. `as_eigen(a.sub_matrix(0, 0, 2, 2))`,
// because another handle keeps their buffer; the fixed-size classes are their own storage
// and must be named. Maps are Unaligned: ovra aligns element storage to 8 bytes, not to the
// 16 or more that Eigen's aligned loads assume.
//
// Packed symmetric matrices have no Eigen counterpart; `as_eigen(s.as_vector())` maps their
// n(n+1)/2 packed entries as a vector.
#ifndef OVRA_EIGEN_HPP
#define OVRA_EIGEN_HPP

#include <Eigen/Core>
#include <type_traits>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/fixed.hpp"
#include "ovra/segments.hpp"

namespace ovra {

/// \name Eigen map types
///@{

/// A column vector of `T` (which may be const) of run-time length, mapped in place.
template <class T>
using eigen_vector_map =
    Eigen::Map<std::conditional_t<std::is_const_v<T>,
                                  Eigen::Matrix<std::remove_const_t<T>, Eigen::Dynamic, 1> const,
                                  Eigen::Matrix<T, Eigen::Dynamic, 1>>>;

/// A column-major matrix of `T` (which may be const) of run-time shape whose columns lie
/// `ld` elements apart, mapped in place.
template <class T>
using eigen_matrix_map = Eigen::Map<
    std::conditional_t<std::is_const_v<T>,
                       Eigen::Matrix<std::remove_const_t<T>, Eigen::Dynamic, Eigen::Dynamic> const,
                       Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>>,
    Eigen::Unaligned, Eigen::OuterStride<>>;

/// A column-major M x N matrix of `T` (which may be const) of fixed shape, mapped in place.
/// Eigen requires a 1 x N matrix to be declared row-major; its layout is the same.
template <class T, int M, int N>
using eigen_fixed_map = Eigen::Map<std::conditional_t<
    std::is_const_v<T>,
    Eigen::Matrix<std::remove_const_t<T>, M, N,
                  (M == 1 && N != 1) ? Eigen::RowMajor : Eigen::ColMajor> const,
    Eigen::Matrix<T, M, N, (M == 1 && N != 1) ? Eigen::RowMajor : Eigen::ColMajor>>>;

///@}

/// \name Maps of the dynamic containers
///@{

/// The window of `v`: `v.size()` elements from `v.data()`.
template <class T, unsigned int A>
eigen_vector_map<T> as_eigen(dense1D<T, A>& v) noexcept {
  return eigen_vector_map<T>(v.data(), Eigen::Index(v.size()));
}
/// The window of a read-only `v`, read-only.
template <class T, unsigned int A>
eigen_vector_map<T const> as_eigen(dense1D<T, A> const& v) noexcept {
  return eigen_vector_map<T const>(v.data(), Eigen::Index(v.size()));
}
/// The window of a temporary handle, such as `as_eigen(m.col(j))`: valid while another
/// handle (or the matrix) keeps the storage.
template <class T, unsigned int A>
eigen_vector_map<T> as_eigen(dense1D<T, A>&& v) noexcept {
  return eigen_vector_map<T>(v.data(), Eigen::Index(v.size()));
}

/// The `rows()` x `cols()` matrix `m` with outer stride `ld()`; the elements between its
/// columns (when ld > rows) are not part of the map.
template <class T>
eigen_matrix_map<T> as_eigen(dense2D<T>& m) noexcept {
  return eigen_matrix_map<T>(m.data(), Eigen::Index(m.rows()), Eigen::Index(m.cols()),
                             Eigen::OuterStride<>(Eigen::Index(m.ld())));
}
/// A read-only `m`, read-only.
template <class T>
eigen_matrix_map<T const> as_eigen(dense2D<T> const& m) noexcept {
  return eigen_matrix_map<T const>(m.data(), Eigen::Index(m.rows()), Eigen::Index(m.cols()),
                                   Eigen::OuterStride<>(Eigen::Index(m.ld())));
}
/// A temporary handle, such as `as_eigen(a.sub_matrix(i0, j0, r, c))`: valid while another
/// handle keeps the buffer.
template <class T>
eigen_matrix_map<T> as_eigen(dense2D<T>&& m) noexcept {
  return as_eigen(m);
}

///@}

/// \name Maps of the fixed-size classes
///@{

/// The N values of `v` as a fixed-size column vector.
template <class T, unsigned int N>
eigen_fixed_map<T, int(N), 1> as_eigen(vector_fixed<T, N>& v) noexcept {
  return eigen_fixed_map<T, int(N), 1>(v.data());
}
/// The N values of a read-only `v`, read-only.
template <class T, unsigned int N>
eigen_fixed_map<T const, int(N), 1> as_eigen(vector_fixed<T, N> const& v) noexcept {
  return eigen_fixed_map<T const, int(N), 1>(v.data());
}
/// Refused: a temporary `vector_fixed` is its own storage, and the map would dangle.
template <class T, unsigned int N>
void as_eigen(vector_fixed<T, N>&&) = delete;

/// The M x N matrix `m` as a fixed-size column-major matrix (its leading dimension is M).
template <class T, unsigned int M, unsigned int N>
eigen_fixed_map<T, int(M), int(N)> as_eigen(matrix_fixed<T, M, N>& m) noexcept {
  return eigen_fixed_map<T, int(M), int(N)>(m.data());
}
/// A read-only `m`, read-only.
template <class T, unsigned int M, unsigned int N>
eigen_fixed_map<T const, int(M), int(N)> as_eigen(matrix_fixed<T, M, N> const& m) noexcept {
  return eigen_fixed_map<T const, int(M), int(N)>(m.data());
}
/// Refused: a temporary `matrix_fixed` is its own storage, and the map would dangle.
template <class T, unsigned int M, unsigned int N>
void as_eigen(matrix_fixed<T, M, N>&&) = delete;

///@}

/// \name Maps of column segment records
///@{

/// One `dense2D` column: `rows()` entries from the record's start.
template <class P>
eigen_vector_map<std::remove_pointer_t<P>> as_eigen(detail::strided_segment<P> const& s) noexcept {
  return eigen_vector_map<std::remove_pointer_t<P>>(s.begin(), Eigen::Index(s.size()));
}
/// One `matrix_fixed<T, M, N>` column: M entries, as a fixed-size vector.
template <class P, unsigned int M>
eigen_fixed_map<std::remove_pointer_t<P>, int(M), 1> as_eigen(
    detail::fixed_segment<P, M> const& s) noexcept {
  return eigen_fixed_map<std::remove_pointer_t<P>, int(M), 1>(s.begin());
}
/// The stored part of column j of a packed symmetric matrix: rows 0 … j.
template <class P>
eigen_vector_map<std::remove_pointer_t<P>> as_eigen(detail::packed_segment<P> const& s) noexcept {
  return eigen_vector_map<std::remove_pointer_t<P>>(s.begin(), Eigen::Index(s.size()));
}

///@}

}  // namespace ovra

#endif  // OVRA_EIGEN_HPP
