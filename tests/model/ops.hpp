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

/// The families of an op's target and source slots ('v', 'm', 's'; 0: no source).
struct families {
  char a, b;
};
inline families families_of(kind k) {
  switch (k) {
    case kind::v_of_matrix:
    case kind::v_of_col:
      return {'v', 'm'};
    case kind::v_of_packed:
      return {'v', 's'};
    case kind::m_view:
    case kind::m_push_v:
    case kind::m_pb_overlaps_v:
    case kind::m_res_overlaps_v:
      return {'m', 'v'};
    case kind::s_of_vector:
      return {'s', 'v'};
    default:
      break;
  }
  if (k < kind::m_new) return {'v', 'v'};
  if (k < kind::s_new) return {'m', 'm'};
  return {'s', 's'};
}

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

inline std::string describe(op const& o) {
  families const f = families_of(o.k);
  std::string const A = f.a + std::to_string(o.a), B = f.b + std::to_string(o.b);
  std::string const n0 = show_number(o.n0), n1 = show_number(o.n1), n2 = show_number(o.n2),
                    n3 = show_number(o.n3);
  std::string const X = std::to_string(o.x);
  std::string const args2 = "(" + n0 + ", " + n1 + ")";
  switch (o.k) {
    case kind::v_pop:
      return A + ".pop_back()";
    case kind::v_new:
      return A + " = dense1D()";
    case kind::v_new_n:
      return A + " = dense1D(" + n0 + ")";
    case kind::v_new_nx:
      return A + " = dense1D(" + n0 + ", " + X + ")";
    case kind::v_new_over:
      return A + " = dense1D(" + n2 + ", array" + n0 + " + " + n1 + ")";
    case kind::v_assign:
      return A + " = " + B;
    case kind::v_shallow:
      return A + ".shallow_copy(" + B + ")";
    case kind::v_view:
      return A + " = dense1D(" + B + ", " + n0 + ", " + n1 + ")";
    case kind::v_sub:
      return A + " = " + B + ".sub_vector" + args2;
    case kind::v_fill:
      return A + " = " + X;
    case kind::v_set:
      return A + ".data()[" + n0 + "] = " + X;
    case kind::v_push: {
      int const xs[4] = {o.x, o.y, o.z, o.w};
      std::string out = A + ".push_back(";
      for (u32 j = 0; j < o.n0; ++j) out += (j ? ", " : "") + std::to_string(xs[j]);
      return out + ")";
    }
    case kind::v_push_vec:
      return A + ".push_back(" + B + ")";
    case kind::v_push_n:
      return A + ".push_back_n(" + X + ", " + n0 + ")";
    case kind::v_pop_n:
      return A + ".pop_back(" + n0 + ")";
    case kind::v_reserve:
      return A + ".reserve" + args2;
    case kind::v_resize:
      return A + ".resize(" + n0 + ")";
    case kind::v_resize_x:
      return A + ".resize(" + n0 + ", " + X + ")";
    case kind::v_clear:
      return A + ".clear()";
    case kind::v_clear_hard:
      return A + ".clear_hard()";
    case kind::v_copy:
      return A + ".copy(" + B + ")";
    case kind::v_reallocate:
      return A + ".reallocate()";
    case kind::v_overlaps:
      return A + ".overlaps(" + B + ")";
    case kind::v_pb_overlaps:
      return A + ".push_back_overlaps(" + B + ")";
    case kind::v_res_overlaps:
      return A + ".reserved_overlaps(" + B + ")";
    case kind::v_of_matrix:
      return A + " = " + B + ".as_vector()";
    case kind::v_of_col:
      return A + " = " + B + ".col(" + n0 + ")";
    case kind::v_of_packed:
      return A + " = " + B + ".as_vector()";
    case kind::m_new:
      return A + " = dense2D()";
    case kind::m_new_rc:
      return A + " = dense2D" + args2;
    case kind::m_new_rcx:
      return A + " = dense2D(" + n0 + ", " + n1 + ", " + X + ")";
    case kind::m_over:
      return A + " = dense2D(" + n0 + ", " + n1 + ", " + n2 + ", array" + n3 + " + " +
             std::to_string(o.n4) + ")";
    case kind::m_view:
      return A + " = dense2D(" + n0 + ", " + n1 + ", " + n2 + ", " + B + ")";
    case kind::m_assign:
    case kind::s_assign:
      return A + " = " + B;
    case kind::m_shallow:
    case kind::s_shallow:
      return A + ".shallow_copy(" + B + ")";
    case kind::m_sub_ctor:
      return A + " = dense2D(" + B + ", " + n0 + ", " + n1 + ", " + n2 + ", " + n3 + ")";
    case kind::m_sub:
      return A + " = " + B + ".sub_matrix(" + n0 + ", " + n1 + ", " + n2 + ", " + n3 + ")";
    case kind::m_fill:
    case kind::s_fill:
      return A + " = " + X;
    case kind::m_set:
      return A + ".data()[" + n0 + " + " + n1 + " * ld] = " + X;
    case kind::m_resize:
      return A + ".resize" + args2;
    case kind::m_resize_x:
      return A + ".resize(" + n0 + ", " + n1 + ", " + X + ")";
    case kind::m_reserve:
      return A + ".reserve" + args2;
    case kind::m_copy:
    case kind::s_copy:
      return A + ".copy(" + B + ")";
    case kind::m_reallocate:
    case kind::s_reallocate:
      return A + ".reallocate()";
    case kind::m_clear:
    case kind::s_clear:
      return A + ".clear()";
    case kind::m_clear_hard:
    case kind::s_clear_hard:
      return A + ".clear_hard()";
    case kind::m_pop:
      return A + ".pop_back()";
    case kind::m_pop_k:
      return A + ".pop_back(" + n0 + ")";
    case kind::m_push_x:
      return A + ".push_back(" + X + ")";
    case kind::m_push_v:
    case kind::m_push_m:
      return A + ".push_back(" + B + ")";
    case kind::m_push_col:
      return A + ".push_back(" + B + ", " + n0 + ")";
    case kind::m_overlaps:
    case kind::s_overlaps:
      return A + ".overlaps(" + B + ")";
    case kind::m_pb_overlaps:
    case kind::m_pb_overlaps_v:
      return A + ".push_back_overlaps(" + B + ")";
    case kind::m_res_overlaps:
    case kind::m_res_overlaps_v:
    case kind::s_res_overlaps:
      return A + ".reserved_overlaps(" + B + ")";
    case kind::s_new:
      return A + " = symmetric_full()";
    case kind::s_new_n:
      return A + " = symmetric_full(" + n0 + ")";
    case kind::s_new_nx:
      return A + " = symmetric_full(" + n0 + ", " + X + ")";
    case kind::s_over:
      return A + " = symmetric_full(" + n2 + ", array" + n0 + " + " + n1 + ")";
    case kind::s_of_vector:
      return A + " = symmetric_full(" + n0 + ", " + B + ")";
    case kind::s_sub_ctor:
      return A + " = symmetric_full(" + B + ", " + n0 + ")";
    case kind::s_sub:
      return A + " = " + B + ".sub_matrix(" + n0 + ")";
    case kind::s_set:
      return A + ".data()[" + n0 + "] = " + X;
    case kind::s_reserve:
      return A + ".reserve(" + n0 + ")";
    case kind::s_resize:
      return A + ".resize(" + n0 + ")";
    case kind::s_resize_x:
      return A + ".resize(" + n0 + ", " + X + ")";
    case kind::count_:
      break;
  }
  return "?";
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

/// Whether the op's slots and windows make sense in this state: views inside their source,
/// indices inside their window, caller memory inside its array, and no address comparison
/// with released storage (whose addresses the heap may hand out again).
template <class T>
bool well_formed(world<T> const& w, op const& o) {
  if (o.k >= kind::count_) return false;
  families const f = families_of(o.k);
  if (o.a >= slots_of(w, f.a) || o.b >= slots_of(w, f.b)) return false;
  auto array_fits = [&](u32 array, u64 offset, u64 n) {
    return array < w.arrays && offset + n <= w.stores[array].cells().size();
  };
  auto live = [&](char family, unsigned i) { return !w.dead(buffer_of(w, family, i)); };
  range const& VB = w.v[f.b == 'v' ? o.b : 0];
  matrix const& MA = w.m[f.a == 'm' ? o.a : 0];
  matrix const& MB = w.m[f.b == 'm' ? o.b : 0];
  packed const& SB = w.s[f.b == 's' ? o.b : 0];
  switch (o.k) {
    case kind::v_new_over:
      return array_fits(o.n0, o.n1, o.n2);
    case kind::v_view:
    case kind::v_sub:
      // An empty view may start anywhere, past the end of the buffer included.
      return o.n1 == 0 || u64(o.n0) + o.n1 <= VB.size;
    case kind::v_set:
      return o.n0 < w.v[o.a].size;
    case kind::v_push:
      return o.n0 >= 1 && o.n0 <= 4;
    case kind::v_of_col:
      return o.n0 < MB.cols;
    case kind::m_over:
      return world<T>::fits(o.n1, o.n2) && array_fits(o.n3, o.n4, u64(o.n1) * o.n2) && o.n2 >= o.n0;
    case kind::m_view:
      // Every element inside the buffer; the last column's gap may pass its end.
      return world<T>::fits(o.n1, o.n2) && o.n2 >= o.n0 &&
             (o.n1 == 0 || o.n0 + u64(o.n2) * (o.n1 - 1) <= w.bufs[VB.buf].cap - VB.start);
    case kind::m_sub_ctor:
    case kind::m_sub: {
      // Inside the parent's rows and columns. An empty block may lie at or past the end of
      // the parent's range and of its buffer (i0 = rows or j0 = cols).
      if (u64(o.n0) + o.n2 > MB.rows || u64(o.n1) + o.n3 > MB.cols) return false;
      if (o.n2 == 0 || o.n3 == 0) return true;
      u64 const first = o.n0 + u64(o.n1) * MB.ld;
      return first + o.n2 + u64(MB.ld) * (o.n3 - 1) <= MB.r.size;
    }
    case kind::m_set:
      return o.n0 < MA.rows && o.n1 < MA.cols;
    case kind::m_push_col:
      return o.n0 < MB.cols;
    case kind::s_over:
      return world<T>::dim_fits(o.n2) && array_fits(o.n0, o.n1, world<T>::packed_count(o.n2));
    case kind::s_of_vector:
      return world<T>::dim_fits(o.n0) &&
             world<T>::packed_count(o.n0) <= w.bufs[VB.buf].cap - VB.start;
    case kind::s_sub_ctor:
    case kind::s_sub:
      return o.n0 <= SB.dim;
    case kind::s_set:
      return o.n0 < w.s[o.a].r.size;
    case kind::v_overlaps:
    case kind::v_pb_overlaps:
    case kind::v_res_overlaps:
    case kind::m_overlaps:
    case kind::m_pb_overlaps:
    case kind::m_pb_overlaps_v:
    case kind::m_res_overlaps:
    case kind::m_res_overlaps_v:
    case kind::s_overlaps:
    case kind::s_res_overlaps:
      return live(f.a, o.a) && live(f.b, o.b);
    default:
      return true;
  }
}

/// Applies `o` to the model. Collects unowned buffers afterwards.
template <class T>
outcome apply(world<T>& w, op const& o, heap_plan& h) {
  outcome out;
  w.hazard = false;
  families const f = families_of(o.k);
  T const x = value_of<T>(o.x);
  // Sources are copies: they are other handles, which the op does not change.
  range const VB = w.v[f.b == 'v' ? o.b : 0];
  matrix const MB = w.m[f.b == 'm' ? o.b : 0];
  packed const SB = w.s[f.b == 's' ? o.b : 0];
  bool const same = f.a == f.b && o.a == o.b;
  try {
    if (f.a == 'v') {
      range& A = w.v[o.a];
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
          A = VB;
          break;
        case kind::v_view:
        case kind::v_sub:
          A = w.view1(VB, o.n0, o.n1);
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
          out.value = w.push_vector(A, VB, h);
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
          out.value = w.copy1(A, VB, same, h);
          break;
        case kind::v_reallocate:
          out.value = w.reallocate1(A, h);
          break;
        case kind::v_overlaps:
          out.value = w.overlaps1(A, VB);
          break;
        case kind::v_pb_overlaps:
          out.value = w.push_back_overlaps1(A, VB);
          break;
        case kind::v_res_overlaps:
          out.value = w.reserved_overlaps1(A, VB);
          break;
        case kind::v_of_matrix:
          A = MB.r;
          break;
        case kind::v_of_col:
          A = w.col2(MB, o.n0, h);
          break;
        case kind::v_of_packed:
          A = SB.r;
          break;
        default:
          break;
      }
    } else if (f.a == 'm') {
      matrix& A = w.m[o.a];
      switch (o.k) {
        case kind::m_new:
          A = w.make2(h);
          break;
        case kind::m_new_rc:
          A = w.make2(o.n0, o.n1, h);
          break;
        case kind::m_new_rcx:
          A = w.make2(o.n0, o.n1, x, h);
          break;
        case kind::m_over:
          A = w.over2(o.n0, o.n1, o.n2, int(o.n3), o.n4, h);
          break;
        case kind::m_view:
          A = w.view2(o.n0, o.n1, o.n2, VB);
          break;
        case kind::m_assign:
        case kind::m_shallow:
          A = MB;
          break;
        case kind::m_sub_ctor:
        case kind::m_sub:
          A = w.sub2(MB, o.n0, o.n1, o.n2, o.n3);
          break;
        case kind::m_fill:
          w.fill2(A, x);
          break;
        case kind::m_set:
          w.put(A.r.buf, world<T>::at2(A, o.n0, o.n1), world<T>::known(x));
          break;
        case kind::m_resize:
          out.value = w.resize2(A, o.n0, o.n1, h);
          break;
        case kind::m_resize_x:
          out.value = w.resize2(A, o.n0, o.n1, x, h);
          break;
        case kind::m_reserve:
          out.value = w.reserve2(A, o.n0, o.n1, h);
          break;
        case kind::m_copy:
          out.value = w.copy2(A, MB, same, h);
          break;
        case kind::m_reallocate:
          out.value = w.reallocate2(A, h);
          break;
        case kind::m_clear:
          w.clear2(A);
          break;
        case kind::m_clear_hard:
          w.clear_hard2(A, h);
          break;
        case kind::m_pop:
          world<T>::pop2(A, 1);
          break;
        case kind::m_pop_k:
          world<T>::pop2(A, o.n0);
          break;
        case kind::m_push_x:
          out.value = w.push2(A, x, h);
          break;
        case kind::m_push_v:
          out.value = w.push2(A, VB, h);
          break;
        case kind::m_push_col:
          out.value = w.push2(A, MB, o.n0, h);
          break;
        case kind::m_push_m:
          out.value = w.push2(A, MB, h);
          break;
        case kind::m_overlaps:
          out.value = w.overlaps1(A.r, MB.r);
          break;
        case kind::m_pb_overlaps:
          out.value = w.push_back_overlaps1(A.r, MB.r);
          break;
        case kind::m_pb_overlaps_v:
          out.value = w.push_back_overlaps1(A.r, VB);
          break;
        case kind::m_res_overlaps:
          out.value = w.reserved_overlaps1(A.r, MB.r);
          break;
        case kind::m_res_overlaps_v:
          out.value = w.reserved_overlaps1(A.r, VB);
          break;
        default:
          break;
      }
    } else {
      packed& A = w.s[o.a];
      switch (o.k) {
        case kind::s_new:
          A = w.makes(h);
          break;
        case kind::s_new_n:
          A = w.makes(o.n0, h);
          break;
        case kind::s_new_nx:
          A = w.makes(o.n0, x, h);
          break;
        case kind::s_over:
          A = w.overs(o.n2, int(o.n0), o.n1, h);
          break;
        case kind::s_of_vector:
          A = world<T>::froms(o.n0, VB);
          break;
        case kind::s_assign:
        case kind::s_shallow:
          A = SB;
          break;
        case kind::s_sub_ctor:
        case kind::s_sub:
          A = world<T>::subs(SB, o.n0);
          break;
        case kind::s_fill:
          w.fill(A.r, x);
          break;
        case kind::s_set:
          w.put(A.r.buf, A.r.start + o.n0, world<T>::known(x));
          break;
        case kind::s_reserve:
          w.reserves(A, o.n0, h);
          break;
        case kind::s_resize:
          out.value = w.resizes(A, o.n0, h);
          break;
        case kind::s_resize_x:
          out.value = w.resizes(A, o.n0, x, h);
          break;
        case kind::s_copy:
          out.value = w.copys(A, SB, same, h);
          break;
        case kind::s_reallocate:
          out.value = w.reallocate1(A.r, h);
          break;
        case kind::s_clear:
          A = packed{range{A.r.buf, A.r.start, 0}, 0};
          break;
        case kind::s_clear_hard:
          w.clear_hard1(A.r, h);
          A.dim = 0;
          break;
        case kind::s_overlaps:
          out.value = w.overlaps1(A.r, SB.r);
          break;
        case kind::s_res_overlaps:
          out.value = w.reserved_overlaps1(A.r, SB.r);
          break;
        default:
          break;
      }
    }
  } catch (bad_alloc const&) {
    out.threw = true;
  }
  w.collect();
  // Windows stay inside their buffer (start + size <= capacity): ovra's operations keep it
  // so, and views that break it are the caller's error.
  auto inside = [&](range const& r) { return u64(r.start) + r.size <= w.bufs[r.buf].cap; };
  for (range const& r : w.v) w.hazard = w.hazard || !inside(r);
  for (matrix const& x : w.m) w.hazard = w.hazard || !inside(x.r);
  for (packed const& x : w.s) w.hazard = w.hazard || !inside(x.r);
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

/// One op chosen from `s`, valid in `w` (a plain `pop_back` if several tries fail).
template <class T, class S>
op decode(world<T> const& w, S& s) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    op o;
    o.k = kind(s.pick(unsigned(kind::count_)));
    families const f = families_of(o.k);
    o.a = std::uint8_t(s.pick(slots_of(w, f.a)));
    o.b = std::uint8_t(s.pick(slots_of(w, f.b)));
    if (copies_or_appends(o.k) && s.pick(4) == 3) o.b = overlapping_source(w, f, o.a, o.b);
    range const& VB = w.v[f.b == 'v' ? o.b : 0];
    matrix const& MA = w.m[f.a == 'm' ? o.a : 0];
    matrix const& MB = w.m[f.b == 'm' ? o.b : 0];
    packed const& SB = w.s[f.b == 's' ? o.b : 0];
    switch (o.k) {
      case kind::v_new_n:
      case kind::v_new_nx:
      case kind::v_push_n:
      case kind::v_pop_n:
      case kind::v_resize:
      case kind::v_resize_x:
        o.n0 = pick_length(s);
        break;
      case kind::v_new_over:
      case kind::s_over:
        o.n0 = s.pick(w.arrays);
        o.n1 = s.pick(kArrayLength + 1);
        if (o.k == kind::v_new_over)
          o.n2 = s.pick(kArrayLength - o.n1 + 1);
        else
          o.n2 = s.pick(largest_dim_in(kArrayLength - o.n1) + 1);
        break;
      case kind::v_view:
      case kind::v_sub:
        o.n0 = s.pick(VB.size + 1);
        o.n1 = s.pick(VB.size - o.n0 + 1);
        // Now and then an empty view at or past the end of the window, of the buffer, or of
        // 32 bits.
        if (o.n1 == 0 && s.pick(4) == 3)
          o.n0 = s.pick(3) == 2 ? 0xFFFFFFFFu : VB.size + s.pick(kArrayLength + 1);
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
      case kind::v_of_col:
      case kind::m_push_col:
        if (MB.cols == 0) continue;
        o.n0 = s.pick(MB.cols);
        break;
      case kind::m_new_rc:
      case kind::m_new_rcx:
      case kind::m_resize:
      case kind::m_resize_x:
      case kind::m_reserve:
        pick_shape(s, o.n0, o.n1);
        break;
      case kind::m_over:
      case kind::m_view: {
        o.n0 = s.pick(6);         // rows
        o.n2 = o.n0 + s.pick(4);  // ld >= rows
        u32 const room = o.k == kind::m_view ? w.bufs[VB.buf].cap - VB.start : 0u;
        o.n3 = s.pick(w.arrays);          // array
        o.n4 = s.pick(kArrayLength + 1);  // offset
        u32 const space = o.k == kind::m_view ? room : kArrayLength - o.n4;
        // Columns whose elements fit; the last column's gap may pass the end.
        u32 const most = o.n2 == 0 ? 6 : space < o.n0 ? 0 : (space - o.n0) / o.n2 + 1;
        o.n1 = s.pick(std::min(most, 8u) + 1);  // cols
        break;
      }
      case kind::m_sub_ctor:
      case kind::m_sub:
        o.n0 = s.pick(MB.rows + 1);
        o.n1 = s.pick(MB.cols + 1);
        o.n2 = s.pick(MB.rows - o.n0 + 1);
        o.n3 = s.pick(MB.cols - o.n1 + 1);
        if (s.pick(4) == 3) {
          // The trailing block of a blocked loop: an empty block at the last row or column,
          // past the end of the parent's range.
          if (s.pick(2))
            o.n0 = MB.rows, o.n2 = 0;
          else
            o.n1 = MB.cols, o.n3 = 0;
        }
        break;
      case kind::m_set:
        if (MA.rows == 0 || MA.cols == 0) continue;
        o.n0 = s.pick(MA.rows);
        o.n1 = s.pick(MA.cols);
        break;
      case kind::m_pop_k:
        o.n0 = s.pick(6);
        break;
      case kind::s_new_n:
      case kind::s_new_nx:
      case kind::s_reserve:
      case kind::s_resize:
      case kind::s_resize_x:
        o.n0 = pick_dim(s);
        break;
      case kind::s_of_vector:
        o.n0 = s.pick(largest_dim_in(w.bufs[VB.buf].cap - VB.start) + 1);
        break;
      case kind::s_sub_ctor:
      case kind::s_sub:
        o.n0 = s.pick(std::min(SB.dim, 64u) + 1);
        break;
      case kind::s_set:
        if (w.s[o.a].r.size == 0) continue;
        o.n0 = s.pick(w.s[o.a].r.size);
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
