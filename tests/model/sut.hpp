// The system under test: the same pool of handle slots as the model, held as real ovra
// handles, and the comparison of every shape query, every identity, every owner count and
// every known element visible through every live handle with the model.
#ifndef OVRA_TESTS_MODEL_SUT_HPP
#define OVRA_TESTS_MODEL_SUT_HPP

#include <algorithm>
#include <complex>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "../support/peer.hpp"
#include "operations.hpp"
#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/symmetric.hpp"

namespace ovra_model {

template <>
inline std::complex<double> value_of<std::complex<double>>(int x) {
  return {double(x), double(-x)};
}

template <class T>
struct sut {
  using vec = ovra::dense1D<T>;
  using mat = ovra::dense2D<T>;
  using sym = ovra::symmetric_full<T>;
  std::vector<std::unique_ptr<T[]>> arrays;
  std::vector<vec> v;
  std::vector<mat> m;
  std::vector<sym> s;
  // Where each model storage lives, learned from the first handle that shows it (the
  // caller's arrays are known from the start).
  std::map<int, T const*> where;

  explicit sut(world<T> const& w) {
    for (unsigned a = 0; a < w.arrays; ++a) {
      std::size_t const n = w.stores[a].cells().size();
      arrays.emplace_back(new T[n]);
      for (std::size_t k = 0; k < n; ++k) arrays[a][k] = w.stores[a].cells()[k].v;
      where[int(a)] = arrays[a].get();
    }
    v.resize(w.v.size());
    m.resize(w.m.size());
    s.resize(w.s.size());
  }

  /// Applies `o` to the real handles. Nothing here allocates but ovra itself, so that a
  /// failing heap armed around this call fails only ovra's requests.
  /// Applies `o` to the real handles. Nothing here allocates but ovra itself, so that a
  /// failing heap armed around this call fails only ovra's requests.
  outcome apply(op const& o);
};

template <class T>
outcome sut<T>::apply(op const& o) {
  outcome out;
  families const f = families_of(o.k);
  sut_ctx<T> c{*this,
               value_of<T>(o.x),
               out,
               v[f.b == 'v' ? o.b : 0],
               m[f.b == 'm' ? o.b : 0],
               s[f.b == 's' ? o.b : 0],
               v[f.a == 'v' ? o.a : 0],
               m[f.a == 'm' ? o.a : 0],
               s[f.a == 's' ? o.a : 0]};
  try {
    operation_list::real(c, o);
  } catch (std::bad_alloc const&) {
    out.threw = true;
  }
  return out;
}

/// The model's void members report false; `operator=(T)` reports that it returned its
/// argument, which the model takes for granted.
template <class T>
bool expected_value(op const& o, outcome const& m) {
  return o.k == kind::v_fill || o.k == kind::m_fill || o.k == kind::s_fill ? true : m.value;
}

template <class T>
bool same_value(T a, T b) {
  return a == b;
}

/// Compares everything the model knows with the real handles; returns a description of the
/// first differences, or an empty string. On agreement, learns where new storages live.
template <class T>
std::string compare(world<T> const& w, sut<T>& s) {
  std::ostringstream err;
  std::map<int, T const*> where = s.where;
  for (auto it = where.begin(); it != where.end();)
    it = (it->first >= int(w.stores.size()) || !w.stores[it->first].alive) ? where.erase(it)
                                                                           : std::next(it);
  std::map<int, void const*> object_of;  // model buffer -> ovra buffer object
  std::map<void const*, int> buffer_of;  // and back
  std::map<void const*, int> count_of;   // ovra buffer object -> its owner count
  auto identity = [&](char const* what, unsigned i, int b, void const* p, int count) {
    auto f = object_of.find(b);
    if (f == object_of.end()) {
      object_of[b] = p;
      count_of[p] = count;
    } else if (f->second != p) {
      err << what << i << ": model buffer " << b << " seen as two buffer objects\n";
    }
    auto g = buffer_of.find(p);
    if (g == buffer_of.end())
      buffer_of[p] = b;
    else if (g->second != b)
      err << what << i << ": one buffer object holds model buffers " << g->second << " and " << b
          << "\n";
  };
  // Checks that a window's first element lies where the model says; learns new storages.
  auto located = [&](char const* what, unsigned i, range const& r, T const* data) {
    buffer const& B = w.bufs[r.buf];
    if (B.store < 0) {
      if (r.start == 0 && data != nullptr)
        err << what << i << ": data() of a buffer without storage is " << data << "\n";
      return;
    }
    if (w.dead(r.buf)) return;
    u64 const index = u64(B.base) + r.start;
    auto f = where.find(B.store);
    if (f == where.end()) {
      where[B.store] = data - index;
    } else if (f->second + index != data) {
      err << what << i << ": data() " << data << " is not storage " << B.store << " + " << index
          << "\n";
    }
  };
  auto elements = [&](char const* what, unsigned i, range const& r, T const* data) {
    if (w.dead(r.buf) || w.bufs[r.buf].store < 0) return;
    for (u32 k = 0; k < r.size; ++k) {
      cell<T> const c = w.get(r.buf, r.start + k);
      if (c.known && !same_value(c.v, data[k])) {
        err << what << i << "[" << k << "] is " << data[k] << ", model " << c.v << "\n";
        return;
      }
    }
  };

  for (unsigned i = 0; i < w.v.size(); ++i) {
    range const& r = w.v[i];
    ovra::dense1D<T> const& h = s.v[i];
    u32 const room = w.bufs[r.buf].cap - r.start;
    if (h.size() != r.size || h.capacity() != room || h.empty() != (r.size == 0) ||
        h.size_of() != r.size * u32(sizeof(T)) || h.dim() != r.size || h.ld() != r.size) {
      err << "v" << i << ": size " << h.size() << " capacity " << h.capacity() << ", model "
          << r.size << " " << room << "\n";
      continue;
    }
    auto const* obj = ovra::detail::test_peer::buffer(h);
    identity("v", i, r.buf, obj, obj->use_count());
    located("v", i, r, h.cdata());
    elements("v", i, r, h.cdata());
    if (!w.dead(r.buf) && w.bufs[r.buf].store >= 0 && h.cend() != h.cdata() + r.size)
      err << "v" << i << ": end() is not data() + size()\n";
  }
  for (unsigned i = 0; i < w.m.size(); ++i) {
    matrix const& x = w.m[i];
    ovra::dense2D<T> const& h = s.m[i];
    u32 const room = w.bufs[x.r.buf].cap - x.r.start;
    u32 const cols_cap = x.ld ? room / x.ld : room;
    if (h.rows() != x.rows || h.cols() != x.cols || h.ld() != x.ld || h.size() != x.r.size ||
        h.capacity() != room || h.cols_capacity() != cols_cap || h.entries() != x.rows * x.cols ||
        h.dim() != std::min(x.rows, x.cols) || h.empty() != (x.rows == 0 || x.cols == 0) ||
        h.size_of() != x.r.size * u32(sizeof(T)) ||
        h.has_contiguous_storage() != (x.ld == x.rows) || h.segments() != x.cols ||
        h.is_valid_row(x.rows) || h.is_valid_col(x.cols)) {
      err << "m" << i << ": " << h.rows() << " x " << h.cols() << " ld " << h.ld() << " extent "
          << h.size() << " capacity " << h.capacity() << ", model " << x.rows << " x " << x.cols
          << " ld " << x.ld << " extent " << x.r.size << " capacity " << room << "\n";
      continue;
    }
    ovra::dense1D<T> const range_of = h.as_vector();
    auto const* obj = ovra::detail::test_peer::buffer(range_of);
    identity("m", i, x.r.buf, obj, obj->use_count() - 1);
    located("m", i, x.r, h.cdata());
    elements("m", i, x.r, h.cdata());
    if (!w.dead(x.r.buf) && w.bufs[x.r.buf].store >= 0 && h.cend() != h.cdata() + x.r.size)
      err << "m" << i << ": end() is not data() + size()\n";
  }
  for (unsigned i = 0; i < w.s.size(); ++i) {
    packed const& x = w.s[i];
    ovra::symmetric_full<T> const& h = s.s[i];
    if (h.dim() != x.dim || h.rows() != x.dim || h.cols() != x.dim || h.size() != x.r.size ||
        h.entries() != x.r.size || h.size_of() != x.r.size * u32(sizeof(T)) ||
        h.empty() != (x.r.size == 0) || h.segments() != x.dim ||
        h.as_vector().capacity() != w.bufs[x.r.buf].cap - x.r.start) {
      err << "s" << i << ": dim " << h.dim() << " entries " << h.size() << ", model " << x.dim
          << " " << x.r.size << "\n";
      continue;
    }
    ovra::dense1D<T> const entries_of = h.as_vector();
    auto const* obj = ovra::detail::test_peer::buffer(entries_of);
    identity("s", i, x.r.buf, obj, obj->use_count() - 1);
    located("s", i, x.r, h.cdata());
    elements("s", i, x.r, h.cdata());
  }
  // The caller's arrays, whether or not a handle shows them now.
  for (unsigned a = 0; a < w.arrays; ++a)
    for (std::size_t k = 0; k < w.stores[a].cells().size(); ++k) {
      cell<T> const& c = w.stores[a].cells()[k];
      if (c.known && !same_value(c.v, s.arrays[a][k])) {
        err << "array" << a << "[" << k << "] is " << s.arrays[a][k] << ", model " << c.v << "\n";
        break;
      }
    }
  for (auto const& [b, p] : object_of) {
    int const want = int(w.owners(b));
    if (count_of[p] != want)
      err << "model buffer " << b << ": owner count " << count_of[p] << ", model " << want << "\n";
  }
  for (unsigned i = 0; i < w.v.size(); ++i)
    for (unsigned j = i + 1; j < w.v.size(); ++j) {
      range const &p = w.v[i], &q = w.v[j];
      bool const same = p.buf == q.buf && p.start == q.start && p.size == q.size;
      if ((s.v[i] == s.v[j]) != same || (s.v[i] != s.v[j]) == same)
        err << "v" << i << " == v" << j << " should be " << same << "\n";
    }
  for (unsigned i = 0; i < w.m.size(); ++i)
    for (unsigned j = i + 1; j < w.m.size(); ++j) {
      matrix const &p = w.m[i], &q = w.m[j];
      bool const same = p.r.buf == q.r.buf && p.r.start == q.r.start && p.r.size == q.r.size &&
                        p.rows == q.rows && p.cols == q.cols && p.ld == q.ld;
      if ((s.m[i] == s.m[j]) != same || (s.m[i] != s.m[j]) == same)
        err << "m" << i << " == m" << j << " should be " << same << "\n";
    }
  std::string const text = err.str();
  if (text.empty()) s.where = std::move(where);
  return text;
}

/// Compares an op's results: value and exception.
template <class T>
std::string compare_outcome(op const& o, outcome const& model, outcome const& real) {
  std::ostringstream err;
  if (model.threw != real.threw)
    err << describe(o) << ": threw " << real.threw << ", model " << model.threw << "\n";
  else if (!model.threw && expected_value<T>(o, model) != real.value)
    err << describe(o) << ": returned " << real.value << ", model " << expected_value<T>(o, model)
        << "\n";
  return err.str();
}

}  // namespace ovra_model

#endif
