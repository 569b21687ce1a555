// Touches members of every instantiation that libovra publishes. Built at -O0 against the
// installed headers, each touched member is a call into the shared library, so a missing
// export fails the link.
#include <complex>
#include <cstdio>
#include <ovra/detail/instantiations.hpp>
#include <ovra/ovra.hpp>

namespace {

// Returns 0 when the calls gave the expected results and 1 otherwise, so main can add the results
// up. The && chains may stop at a failed call, but the link still needs the later ones, because
// the calls are compiled whether or not they run.
template <class T>
int touch_dynamic() {
  ovra::dense1D<T, 8> v(4, T(1));
  ovra::dense1D<T, 8> w(v);
  // The resize to 3 discards whatever length the pushes reached. From there the length goes 3, 6,
  // then 8 with push_back_n, and the two pops below bring it to the 6 that the return line tests.
  int ok = v.push_back(T(2)) && v.push_back(T(1), T(2)) && v.push_back(w) && v.resize(3) &&
           v.resize(6, T(3)) && v.reserve(10, 2) && v.push_back_n(T(0), 2);
  // w began as a second handle on v's elements, so the overlap tests hold only after copy and
  // reallocate have run.
  ok = ok && w.copy(v) && w.reallocate() && !v.overlaps(w) && !v.push_back_overlaps(w) &&
       !v.reserved_overlaps(w);
  w.clear_hard();
  v.pop_back();
  v.pop_back(1);
  // The raw pointer goes straight into a Ptr and is not deleted here; releasing the buffer is left
  // to p.
  auto* buffer = new ovra::vector_num<T, 8>(3, T(1));
  ovra::Ptr<ovra::vector_num<T, 8>> p(buffer);
  ok = ok && p->assign(3, T(1)) && p->reserve(8, 4, 2) >= 8 && p->overlaps(*p);
  return ok && v.size() == 6 && w.empty() ? 0 : 1;
}

// Same 0 or 1 result as touch_dynamic, for the run-time sized matrices.
template <class T>
int touch_matrices() {
  ovra::dense2D<T> a(3, 2, T(1));
  ovra::dense2D<T> b(a);
  ovra::dense1D<T, 8> column(3, T(2));
  // Whatever the pushes add, the last resize leaves a at 2 × 2, and the counts below rest on that:
  // 2 columns and 4 entries.
  int ok = a.push_back(column) && a.push_back(b, 1) && a.push_back(b) && a.resize(4, 4) &&
           a.resize(2, 2, T(3)) && a.reserve(5, 5) && b.copy(a) && b.reallocate();
  ok = ok && a.sub_matrix(0, 0, 1, 1).entries() == 1 && a.col(1).size() == 2 &&
       a.as_vector().size() == a.size() && !a.overlaps(b) && !a.reserved_overlaps(b);
  unsigned int entries = 0;
  ok = ok && a.segments_fitting_in(1000, 0, entries) == a.cols() && entries == 4;
  unsigned int seen = 0;
  // The segments are a's columns, so seen is 2 + 2 = 4. This must come before pop_back, which
  // shortens a.
  for (auto s = a.seg_begin(); s != a.seg_end(); ++s) seen += s.size();
  for (auto d = a.diagonal_begin(); d < a.diagonal_end(); ++d) *d = T(0);
  a.pop_back();
  b.clear_hard();
  a = T(1);

  ovra::symmetric_full<T> s(3, T(1));
  ovra::symmetric_full<T> t(s, 2);
  // A packed triangle of order 2 has 2 · 3 / 2 = 3 entries, and order 4 has one segment per
  // column.
  ok = ok && s.resize(4, T(2)) && t.copy(s) && t.reallocate() && s.overlaps(s) &&
       s.segments_fitting_in(1000, 0, entries) == 4 && s.sub_matrix(2).size() == 3;
  s.reserve(6);
  s.clear_hard();
  return ok && seen == 4 ? 0 : 1;
}

template <class T, unsigned int N>
int touch_vector_fixed() {
  ovra::vector_fixed<T, N> v(T(1));
  ovra::vector_fixed<T, N> w(v);
  w = T(2);
  return v != w && v.size() == N && v.ld() == N ? 0 : 1;
}

// The order matters: ok takes in m == c while the two are still equal, and zeroing m's diagonal
// then makes the final m != c true, which also shows that c has elements of its own.
template <class T, unsigned int M, unsigned int N>
int touch_matrix_fixed() {
  ovra::matrix_fixed<T, M, N> m(T(1));
  ovra::matrix_fixed<T, M, N> c(m);
  unsigned int entries = 0;
  int ok = m == c && m.col(0).size() == M && m.segments_fitting_in(1000, 0, entries) == N;
  for (auto d = m.diagonal_begin(); d < m.diagonal_end(); ++d) *d = T(0);
  return ok && m != c ? 0 : 1;
}

template <class T, unsigned int N>
int touch_symmetric_fixed() {
  ovra::symmetric_fixed<T, N> s(T(1));
  ovra::symmetric_fixed<T, N> t(s);
  unsigned int entries = 0;
  return s == t && s.as_vector().size() == s.size() && s.segments_fitting_in(1000, 0, entries) == N
             ? 0
             : 1;
}

}  // namespace

int main() {
  int failures = 0;
  // Every instantiation of the published set, from the installed list of it.
#define OVRA_TOUCH_DYNAMIC(T) failures += touch_dynamic<T>() + touch_matrices<T>();
  // The touch macros end in their own semicolon, so the list lines carry none.
  OVRA_ELEMENT_TYPES(OVRA_TOUCH_DYNAMIC)
#define OVRA_TOUCH_VECTOR(T, N) failures += touch_vector_fixed<T, N>();
  OVRA_VECTOR_FIXED_SET(OVRA_TOUCH_VECTOR)
#define OVRA_TOUCH_MATRIX(T, M, N) failures += touch_matrix_fixed<T, M, N>();
  OVRA_MATRIX_FIXED_SET(OVRA_TOUCH_MATRIX)
#define OVRA_TOUCH_SYMMETRIC(T, N) failures += touch_symmetric_fixed<T, N>();
  OVRA_SYMMETRIC_FIXED_SET(OVRA_TOUCH_SYMMETRIC)
  ovra::Ptr<ovra::kelt::ref_counted> r;
  void* block = ovra::__vector_num_alloc(16);
  ovra::__vector_num_free(block);
  std::printf("touched every published instantiation: %s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 && !r ? 0 : 1;
}
