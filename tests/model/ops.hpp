// Operations on a pool of handle slots, shared by every driver (RapidCheck, the heap-fault
// sweep, the fuzz target): the op record, a decoder that turns a source of choices into an
// op that is valid in the current model state, and the model side of applying an op.
//
// A source of choices is anything with `unsigned pick(unsigned n)` giving a number below n:
// RapidCheck's generators (which then shrink toward 0), a seeded engine, or fuzz bytes. The
// decoder is written so that 0 is always the plainest choice.
#ifndef OVRA_TESTS_MODEL_OPS_HPP
#define OVRA_TESTS_MODEL_OPS_HPP

#include <cstdint>
#include <sstream>
#include <string>

#include "model.hpp"

namespace ovra_model {

constexpr unsigned kVectors = 6;       // dense1D slots
constexpr unsigned kArrays = 2;        // caller arrays
constexpr unsigned kArrayLength = 48;  // elements in each caller array

enum class kind : std::uint8_t {
  // dense1D: a is the target slot, b the source slot
  v_pop,           // v[a].pop_back()
  v_new,           // v[a] = dense1D()
  v_new_n,         // v[a] = dense1D(n0)
  v_new_nx,        // v[a] = dense1D(n0, x)
  v_new_over,      // v[a] = dense1D(n2, array n0 + n1)
  v_assign,        // v[a] = v[b]
  v_shallow,       // v[a].shallow_copy(v[b])
  v_view,          // v[a] = dense1D(v[b], n0, n1)
  v_sub,           // v[a] = v[b].sub_vector(n0, n1)
  v_fill,          // v[a] = x
  v_set,           // v[a].data()[n0] = x
  v_push,          // v[a].push_back(x ... ) with n0 = 1 to 4 values
  v_push_vec,      // v[a].push_back(v[b])
  v_push_n,        // v[a].push_back_n(x, n0)
  v_pop_n,         // v[a].pop_back(n0)
  v_reserve,       // v[a].reserve(n0, n1)
  v_resize,        // v[a].resize(n0)
  v_resize_x,      // v[a].resize(n0, x)
  v_clear,         // v[a].clear()
  v_clear_hard,    // v[a].clear_hard()
  v_copy,          // v[a].copy(v[b])
  v_reallocate,    // v[a].reallocate()
  q_overlaps,      // v[a].overlaps(v[b])
  q_pb_overlaps,   // v[a].push_back_overlaps(v[b])
  q_res_overlaps,  // v[a].reserved_overlaps(v[b])
  count_
};

struct op {
  kind k = kind::v_pop;
  std::uint8_t a = 0, b = 0;
  u32 n0 = 0, n1 = 0, n2 = 0;
  int x = 0, y = 0, z = 0, w = 0;
};

/// What an operation gave: its bool result (false for void members), whether it threw
/// `std::bad_alloc`, and whether it left the documented contract.
struct outcome {
  bool value = false;
  bool threw = false;
  bool hazard = false;
};

inline std::string show_number(u32 n) {
  std::ostringstream os;
  if (n >= 0x10000000u)
    os << "0x" << std::hex << n;
  else
    os << n;
  return os.str();
}

inline std::string describe(op const& o) {
  std::ostringstream os;
  std::string const A = "v" + std::to_string(o.a), B = "v" + std::to_string(o.b);
  std::string const n0 = show_number(o.n0), n1 = show_number(o.n1);
  switch (o.k) {
    case kind::v_pop:
      os << A << ".pop_back()";
      break;
    case kind::v_new:
      os << A << " = dense1D()";
      break;
    case kind::v_new_n:
      os << A << " = dense1D(" << n0 << ")";
      break;
    case kind::v_new_nx:
      os << A << " = dense1D(" << n0 << ", " << o.x << ")";
      break;
    case kind::v_new_over:
      os << A << " = dense1D(" << o.n2 << ", array" << o.n0 << " + " << o.n1 << ")";
      break;
    case kind::v_assign:
      os << A << " = " << B;
      break;
    case kind::v_shallow:
      os << A << ".shallow_copy(" << B << ")";
      break;
    case kind::v_view:
      os << A << " = dense1D(" << B << ", " << n0 << ", " << n1 << ")";
      break;
    case kind::v_sub:
      os << A << " = " << B << ".sub_vector(" << n0 << ", " << n1 << ")";
      break;
    case kind::v_fill:
      os << A << " = " << o.x;
      break;
    case kind::v_set:
      os << A << ".data()[" << n0 << "] = " << o.x;
      break;
    case kind::v_push: {
      int const xs[4] = {o.x, o.y, o.z, o.w};
      os << A << ".push_back(";
      for (u32 j = 0; j < o.n0; ++j) os << (j ? ", " : "") << xs[j];
      os << ")";
      break;
    }
    case kind::v_push_vec:
      os << A << ".push_back(" << B << ")";
      break;
    case kind::v_push_n:
      os << A << ".push_back_n(" << o.x << ", " << n0 << ")";
      break;
    case kind::v_pop_n:
      os << A << ".pop_back(" << n0 << ")";
      break;
    case kind::v_reserve:
      os << A << ".reserve(" << n0 << ", " << n1 << ")";
      break;
    case kind::v_resize:
      os << A << ".resize(" << n0 << ")";
      break;
    case kind::v_resize_x:
      os << A << ".resize(" << n0 << ", " << o.x << ")";
      break;
    case kind::v_clear:
      os << A << ".clear()";
      break;
    case kind::v_clear_hard:
      os << A << ".clear_hard()";
      break;
    case kind::v_copy:
      os << A << ".copy(" << B << ")";
      break;
    case kind::v_reallocate:
      os << A << ".reallocate()";
      break;
    case kind::q_overlaps:
      os << A << ".overlaps(" << B << ")";
      break;
    case kind::q_pb_overlaps:
      os << A << ".push_back_overlaps(" << B << ")";
      break;
    case kind::q_res_overlaps:
      os << A << ".reserved_overlaps(" << B << ")";
      break;
    case kind::count_:
      break;
  }
  return os.str();
}

/// The initial world: every dense1D slot on a new empty buffer, and the caller's arrays,
/// whose cells hold 10000 + index.
template <class T>
world<T> initial_world() {
  world<T> w;
  heap_plan h;
  w.arrays = kArrays;
  for (unsigned a = 0; a < kArrays; ++a) {
    int const st = w.new_storage(kArrayLength);
    for (u32 k = 0; k < kArrayLength; ++k)
      w.stores[st].cells[k] = world<T>::known(T(int(10000 + 1000 * a + k)));
  }
  for (unsigned i = 0; i < kVectors; ++i) w.v.push_back(w.make1(h));
  return w;
}

/// Element values from an int: distinct ints give distinct values of every element type.
template <class T>
T value_of(int x) {
  return T(x);
}

template <class T>
std::vector<T> push_values_of(op const& o) {
  int const xs[4] = {o.x, o.y, o.z, o.w};
  std::vector<T> out;
  for (u32 j = 0; j < o.n0; ++j) out.push_back(value_of<T>(xs[j]));
  return out;
}

/// Whether the op's slots and windows make sense in this state (views inside their source,
/// indices inside their window, caller memory inside its array).
template <class T>
bool well_formed(world<T> const& w, op const& o) {
  if (o.k >= kind::count_ || o.a >= w.v.size() || o.b >= w.v.size()) return false;
  range const& B = w.v[o.b];
  switch (o.k) {
    case kind::v_new_over:
      return o.n0 < w.arrays && u64(o.n1) + o.n2 <= w.stores[o.n0].cells.size();
    case kind::v_view:
    case kind::v_sub:
      return u64(o.n0) + o.n1 <= B.size;
    case kind::v_set:
      return o.n0 < w.v[o.a].size;
    case kind::v_push:
      return o.n0 >= 1 && o.n0 <= 4;
    case kind::q_overlaps:
    case kind::q_pb_overlaps:
    case kind::q_res_overlaps:
      // Addresses of released storage may be handed out again: no comparisons with them.
      return !w.dead(w.v[o.a].buf) && !w.dead(B.buf);
    default:
      return true;
  }
}

/// Applies `o` to the model. Collects unowned buffers afterwards.
template <class T>
outcome apply(world<T>& w, op const& o, heap_plan& h) {
  outcome out;
  w.hazard = false;
  range& A = w.v[o.a];
  range const B = w.v[o.b];
  T const x = value_of<T>(o.x);
  try {
    switch (o.k) {
      case kind::v_pop:
        world<T>::pop(A, 1);
        break;
      case kind::v_new:
        A = w.make1(h);
        break;
      case kind::v_new_n:
        A = w.make1(o.n0, h);
        break;
      case kind::v_new_nx:
        A = w.make1(o.n0, x, h);
        break;
      case kind::v_new_over:
        A = w.make1_over(int(o.n0), o.n1, o.n2, h);
        break;
      case kind::v_assign:
      case kind::v_shallow:
        A = B;
        break;
      case kind::v_view:
      case kind::v_sub:
        A = range{B.buf, B.start + o.n0, o.n1};
        break;
      case kind::v_fill:
        w.fill(A, x);
        break;
      case kind::v_set:
        w.put(A.buf, A.start + o.n0, world<T>::known(x));
        break;
      case kind::v_push:
        out.value = w.push_values(A, push_values_of<T>(o), h);
        break;
      case kind::v_push_vec:
        out.value = w.push_vector(A, B, h);
        break;
      case kind::v_push_n:
        out.value = w.push_n(A, x, o.n0, h);
        break;
      case kind::v_pop_n:
        world<T>::pop(A, o.n0);
        break;
      case kind::v_reserve:
        out.value = w.reserve1(A, o.n0, o.n1, h);
        break;
      case kind::v_resize:
        out.value = w.resize1(A, o.n0, h);
        break;
      case kind::v_resize_x:
        out.value = w.resize1(A, o.n0, x, h);
        break;
      case kind::v_clear:
        A.size = 0;
        break;
      case kind::v_clear_hard:
        w.clear_hard1(A, h);
        break;
      case kind::v_copy:
        out.value = w.copy1(A, B, o.a == o.b, h);
        break;
      case kind::v_reallocate:
        out.value = w.reallocate1(A, h);
        break;
      case kind::q_overlaps:
        out.value = w.overlaps1(A, B);
        break;
      case kind::q_pb_overlaps:
        out.value = w.push_back_overlaps1(A, B);
        break;
      case kind::q_res_overlaps:
        out.value = w.reserved_overlaps1(A, B);
        break;
      case kind::count_:
        break;
    }
  } catch (bad_alloc const&) {
    out.threw = true;
  }
  w.collect();
  out.hazard = w.hazard;
  return out;
}

/// Whether drivers may apply `o` here: well formed, and inside the contract when the heap
/// grants every request.
template <class T>
bool valid(world<T> const& w, op const& o) {
  if (!well_formed(w, o)) return false;
  world<T> copy = w;
  heap_plan h;
  return !apply(copy, o, h).hazard;
}

/// Lengths: mostly short, sometimes longer, now and then one that no heap can grant or
/// whose end passes 32 bits (those are refused without a heap request).
template <class S>
u32 pick_length(S& s) {
  unsigned const r = s.pick(32);
  if (r < 22) return s.pick(9);
  if (r < 31) return s.pick(41);
  static constexpr u32 huge[4] = {0x40000000u, 0x7FFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFFFu};
  return huge[s.pick(4)];
}

template <class S>
int pick_value(S& s) {
  return 1 + int(s.pick(999));
}

/// One op chosen from `s`, valid in `w` (a plain `pop_back` if several tries fail).
template <class T, class S>
op decode(world<T> const& w, S& s) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    op o;
    o.k = kind(s.pick(unsigned(kind::q_res_overlaps) + 1));
    o.a = std::uint8_t(s.pick(unsigned(w.v.size())));
    o.b = std::uint8_t(s.pick(unsigned(w.v.size())));
    range const& B = w.v[o.b];
    switch (o.k) {
      case kind::v_new_n:
      case kind::v_push_n:
      case kind::v_pop_n:
      case kind::v_resize:
        o.n0 = pick_length(s);
        break;
      case kind::v_new_nx:
      case kind::v_resize_x:
        o.n0 = pick_length(s);
        break;
      case kind::v_new_over:
        o.n0 = s.pick(w.arrays);
        o.n1 = s.pick(kArrayLength + 1);
        o.n2 = s.pick(kArrayLength - o.n1 + 1);
        break;
      case kind::v_view:
      case kind::v_sub:
        o.n0 = s.pick(B.size + 1);
        o.n1 = s.pick(B.size - o.n0 + 1);
        break;
      case kind::v_set:
        if (w.v[o.a].size == 0) continue;
        o.n0 = s.pick(w.v[o.a].size);
        break;
      case kind::v_push:
        o.n0 = 1 + s.pick(4);
        break;
      case kind::v_reserve:
        o.n0 = pick_length(s);
        o.n1 = 1 + s.pick(3);
        break;
      default:
        break;
    }
    o.x = pick_value(s);
    if (o.k == kind::v_push) {
      o.y = pick_value(s);
      o.z = pick_value(s);
      o.w = pick_value(s);
    }
    if (valid(w, o)) return o;
  }
  return op{};
}

}  // namespace ovra_model

#endif
