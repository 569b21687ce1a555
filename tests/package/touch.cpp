// Touches members of every instantiation that libovra publishes. Built at -O0 against the
// installed headers, each touched member is a call into the shared library, so a missing
// export fails the link.
#include <ovra/ovra.hpp>

#include <complex>
#include <cstdio>

namespace {

template <class T>
int touch_dynamic() {
  ovra::dense1D<T, 8> v(4, T(1));
  ovra::dense1D<T, 8> w(v);
  int ok = v.push_back(T(2)) && v.push_back(T(1), T(2)) && v.push_back(w) && v.resize(3) &&
           v.resize(6, T(3)) && v.reserve(10, 2) && v.push_back_n(T(0), 2);
  ok = ok && w.copy(v) && w.reallocate() && !v.overlaps(w) && !v.push_back_overlaps(w) &&
       !v.reserved_overlaps(w);
  w.clear_hard();
  v.pop_back();
  v.pop_back(1);
  auto* buffer = new ovra::vector_num<T, 8>(3, T(1));
  ovra::Ptr<ovra::vector_num<T, 8>> p(buffer);
  ok = ok && p->assign(3, T(1)) && p->reserve(8, 4, 2) >= 8 && p->overlaps(*p);
  return ok && v.size() == 6 && w.empty() ? 0 : 1;
}

}  // namespace

int main() {
  int failures = 0;
  failures += touch_dynamic<int>();
  failures += touch_dynamic<unsigned int>();
  failures += touch_dynamic<float>();
  failures += touch_dynamic<double>();
  failures += touch_dynamic<std::complex<double>>();
  ovra::Ptr<ovra::kelt::ref_counted> r;
  void* block = ovra::__vector_num_alloc(16);
  ovra::__vector_num_free(block);
  std::printf("touched every published instantiation: %s\n", failures == 0 ? "ok" : "FAILED");
  return failures == 0 && !r ? 0 : 1;
}
