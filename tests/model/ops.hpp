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
constexpr unsigned kMatrices = 4;      // dense2D slots
constexpr unsigned kPacked = 3;        // symmetric_full slots
constexpr unsigned kArrays = 2;        // caller arrays
constexpr unsigned kArrayLength = 48;  // elements in each caller array

// Slots: vN are dense1D handles, mN dense2D handles, sN symmetric_full handles. In each op,
// a is the target slot and b the source slot, of the families the kind names.
enum class kind : std::uint8_t {
  // dense1D
  v_pop,           // vA.pop_back()
  v_new,           // vA = dense1D()
  v_new_n,         // vA = dense1D(n0)
  v_new_nx,        // vA = dense1D(n0, x)
  v_new_over,      // vA = dense1D(n2, array n0 + n1)
  v_assign,        // vA = vB
  v_shallow,       // vA.shallow_copy(vB)
  v_view,          // vA = dense1D(vB, n0, n1)
  v_sub,           // vA = vB.sub_vector(n0, n1)
  v_fill,          // vA = x
  v_set,           // vA.data()[n0] = x
  v_push,          // vA.push_back(x, ...): n0 = 1 to 4 values
  v_push_vec,      // vA.push_back(vB)
  v_push_n,        // vA.push_back_n(x, n0)
  v_pop_n,         // vA.pop_back(n0)
  v_reserve,       // vA.reserve(n0, n1)
  v_resize,        // vA.resize(n0)
  v_resize_x,      // vA.resize(n0, x)
  v_clear,         // vA.clear()
  v_clear_hard,    // vA.clear_hard()
  v_copy,          // vA.copy(vB)
  v_reallocate,    // vA.reallocate()
  v_overlaps,      // vA.overlaps(vB)
  v_pb_overlaps,   // vA.push_back_overlaps(vB)
  v_res_overlaps,  // vA.reserved_overlaps(vB)
  v_of_matrix,     // vA = mB.as_vector()
  v_of_col,        // vA = mB.col(n0)
  v_of_packed,     // vA = sB.as_vector()
  // dense2D
  m_new,             // mA = dense2D()
  m_new_rc,          // mA = dense2D(n0, n1)
  m_new_rcx,         // mA = dense2D(n0, n1, x)
  m_over,            // mA = dense2D(n0, n1, n2, array n3 + n4)
  m_view,            // mA = dense2D(n0, n1, n2, vB)
  m_assign,          // mA = mB
  m_shallow,         // mA.shallow_copy(mB)
  m_sub_ctor,        // mA = dense2D(mB, n0, n1, n2, n3)
  m_sub,             // mA = mB.sub_matrix(n0, n1, n2, n3)
  m_fill,            // mA = x
  m_set,             // mA.data()[n0 + n1 * ld] = x
  m_resize,          // mA.resize(n0, n1)
  m_resize_x,        // mA.resize(n0, n1, x)
  m_reserve,         // mA.reserve(n0, n1)
  m_copy,            // mA.copy(mB)
  m_reallocate,      // mA.reallocate()
  m_clear,           // mA.clear()
  m_clear_hard,      // mA.clear_hard()
  m_pop,             // mA.pop_back()
  m_pop_k,           // mA.pop_back(n0)
  m_push_x,          // mA.push_back(x)
  m_push_v,          // mA.push_back(vB)
  m_push_col,        // mA.push_back(mB, n0)
  m_push_m,          // mA.push_back(mB)
  m_overlaps,        // mA.overlaps(mB)
  m_pb_overlaps,     // mA.push_back_overlaps(mB)
  m_pb_overlaps_v,   // mA.push_back_overlaps(vB)
  m_res_overlaps,    // mA.reserved_overlaps(mB)
  m_res_overlaps_v,  // mA.reserved_overlaps(vB)
  // symmetric_full
  s_new,           // sA = symmetric_full()
  s_new_n,         // sA = symmetric_full(n0)
  s_new_nx,        // sA = symmetric_full(n0, x)
  s_over,          // sA = symmetric_full(n2, array n0 + n1)
  s_of_vector,     // sA = symmetric_full(n0, vB)
  s_assign,        // sA = sB
  s_shallow,       // sA.shallow_copy(sB)
  s_sub_ctor,      // sA = symmetric_full(sB, n0)
  s_sub,           // sA = sB.sub_matrix(n0)
  s_fill,          // sA = x
  s_set,           // sA.data()[n0] = x
  s_reserve,       // sA.reserve(n0)
  s_resize,        // sA.resize(n0)
  s_resize_x,      // sA.resize(n0, x)
  s_copy,          // sA.copy(sB)
  s_reallocate,    // sA.reallocate()
  s_clear,         // sA.clear()
  s_clear_hard,    // sA.clear_hard()
  s_overlaps,      // sA.overlaps(sB)
  s_res_overlaps,  // sA.reserved_overlaps(sB)
  count_
};

/// The families of an op's target and source slots ('v', 'm', 's').
struct families {
  char a, b;
};

struct op {
  kind k = kind::v_pop;
  std::uint8_t a = 0, b = 0;
  u32 n0 = 0, n1 = 0, n2 = 0, n3 = 0, n4 = 0;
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
  if (n >= 0x10000u)
    os << "0x" << std::hex << n;
  else
    os << n;
  return os.str();
}

/// The initial world: every slot on a new empty buffer of its own, and the caller's arrays,
/// whose cells hold 10000 + 1000 × array + index.
template <class T>
world<T> initial_world() {
  world<T> w;
  heap_plan h;
  w.arrays = kArrays;
  for (unsigned a = 0; a < kArrays; ++a) {
    int const st = w.new_storage(kArrayLength);
    for (u32 k = 0; k < kArrayLength; ++k)
      w.stores[st].edit()[k] = world<T>::known(T(int(10000 + 1000 * a + k)));
  }
  for (unsigned i = 0; i < kVectors; ++i) w.v.push_back(w.make1(h));
  for (unsigned i = 0; i < kMatrices; ++i) w.m.push_back(w.make2(h));
  for (unsigned i = 0; i < kPacked; ++i) w.s.push_back(w.makes(h));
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

template <class T>
unsigned slots_of(world<T> const& w, char family) {
  return unsigned(family == 'v' ? w.v.size() : family == 'm' ? w.m.size() : w.s.size());
}
template <class T>
int buffer_of(world<T> const& w, char family, unsigned i) {
  return family == 'v' ? w.v[i].buf : family == 'm' ? w.m[i].r.buf : w.s[i].r.buf;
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

/// A matrix shape: small, now and then one beyond every capacity limit (rows × cols still
/// in 32 bits, or beyond them).
template <class S>
void pick_shape(S& s, u32& rows, u32& cols) {
  if (s.pick(24) == 23) {
    static constexpr u32 huge[3] = {0x8000u, 0x10000u, 0xFFFFFFFFu};
    rows = huge[s.pick(3)];
    cols = huge[s.pick(3)];
    return;
  }
  rows = s.pick(4) == 3 ? s.pick(13) : s.pick(6);
  cols = s.pick(4) == 3 ? s.pick(13) : s.pick(6);
}

/// A packed dimension: small, now and then one whose entries no heap can grant, or one
/// with n(n+1) >= 2^32.
template <class S>
u32 pick_dim(S& s) {
  if (s.pick(24) == 23) {
    static constexpr u32 huge[3] = {65535u, 65536u, 0xFFFFFFFFu};
    return huge[s.pick(3)];
  }
  return s.pick(4) == 3 ? s.pick(12) : s.pick(6);
}

template <class S>
int pick_value(S& s) {
  return 1 + int(s.pick(999));
}

/// The largest n with n(n+1)/2 <= room (and below 12).
inline u32 largest_dim_in(u32 room) {
  u32 n = 0;
  while (n < 12 && (n + 1) * (n + 2) / 2 <= room) ++n;
  return n;
}

/// Whether the op copies or appends the contents of slot b into slot a.
inline bool copies_or_appends(kind k) {
  return k == kind::v_copy || k == kind::v_push_vec || k == kind::m_copy || k == kind::m_push_v ||
         k == kind::m_push_col || k == kind::m_push_m || k == kind::s_copy;
}

/// A source slot whose window lies in the memory of slot a's buffer through another buffer
/// object (a col(), a matrix over one, a second wrap of the same caller array), the first
/// from `b` on; `b` itself when there is none.
template <class T>
std::uint8_t overlapping_source(world<T> const& w, families f, unsigned a, unsigned b) {
  int const target = buffer_of(w, f.a, a);
  int const store = w.bufs[target].store;
  unsigned const n = slots_of(w, f.b);
  for (unsigned k = 0; k < n; ++k) {
    unsigned const i = (b + k) % n;
    int const source = buffer_of(w, f.b, i);
    if (source != target && store >= 0 && w.bufs[source].store == store) return std::uint8_t(i);
  }
  return std::uint8_t(b);
}

}  // namespace ovra_model

#endif
