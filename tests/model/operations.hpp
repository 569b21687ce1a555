// The model test's operations, each declared in one place: how it prints, when it is well
// formed, how its arguments are drawn, what it does to the model and what it calls on ovra.
// The drivers (RapidCheck, the heap-fault sweep, the fuzz target) reach them through
// `describe`, `well_formed`, `valid`, `decode`, `apply` and `sut::apply`.
//
// Adding an operation: a `kind` (ops.hpp, in its family's block), a struct here deriving
// from `op_base<kind, target family, source family>` with the members it needs (the base
// answers: always well formed, no arguments, no effect), and its name in `operation_list`
// at the same position as in the enum.
#ifndef OVRA_TESTS_MODEL_OPERATIONS_HPP
#define OVRA_TESTS_MODEL_OPERATIONS_HPP

#include <algorithm>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "ops.hpp"
#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/symmetric.hpp"

namespace ovra_model {

// Pairs each operation on ovra handles with its counterpart on a reference model and dispatches
// both by kind. A draw starts in decode, which picks a kind, two slots and arguments, and keeps
// the op if valid accepts it. That trial runs on a copy of the world; apply then repeats the same
// model step on the caller's world. The real functions perform the matching call on the ovra
// handles held by sut, reached through sut_ctx. The dispatch tables are indexed by kind without a
// bounds check, so the kind and both slots must be checked by well_formed before apply runs.
template <class T>
struct sut;
template <class T>
using vec_t = ovra::dense1D<T>;
template <class T>
using mat_t = ovra::dense2D<T>;
template <class T>
using sym_t = ovra::symmetric_full<T>;

/// A source of choices behind one interface, so that the operations' draws need not be
/// templates on it.
struct chooser {
  // The result must lie below n, because draws use it at once as an index or subtract it from a
  // bound without checking again. Callers pass n = 1 where zero is the one possible answer, as in
  // pick(size - n0 + 1) with n0 == size.
  virtual unsigned pick(unsigned n) = 0;

 protected:
  // Protected and not virtual: nobody can delete a chooser through the base, so the interface
  // needs no virtual destructor. decode keeps its chooser_of as a local object.
  ~chooser() = default;
};
// Adapts any source with a pick member to the interface. It keeps a reference and no state of its
// own, so picks made through the adapter and picks made directly on the source consume the same
// stream, and the source must outlive the adapter.
template <class S>
struct chooser_of final : chooser {
  explicit chooser_of(S& source) : s(source) {}
  unsigned pick(unsigned n) override { return s.pick(n); }
  S& s;
};

/// What an operation prints with: its slots and arguments as text.
struct names {
  // Filled by describe before an operation's show runs. A and B are the family letter plus the
  // slot, such as v2; args2 is the ready-made pair "(n0, n1)". The argument n4 has no text here,
  // so an operation that prints it takes it from the op itself.
  std::string A, B, n0, n1, n2, n3, X, args2;
};

/// What a precondition reads: the state, the op's families and its source slots.
template <class T>
struct check_ctx {
  // References into one world, valid for a single check. The world must not change while the
  // context is in use.
  world<T> const& w;
  families f;
  // Slot o.b when the source family is 'v', otherwise slot 0, so that the reference can always be
  // bound. It means something just for operations whose source family is 'v'; MB and SB follow the
  // same rule for 'm' and 's'.
  range const& VB;
  // The matrix target has a reference of its own. Preconditions on a vector or packed target go
  // through w.v[o.a] or w.s[o.a] instead.
  matrix const& MA;
  matrix const& MB;
  packed const& SB;
  // The array index is tested before it is used on stores. The sum is taken in 64 bits, so 32-bit
  // arguments cannot wrap into range. An empty window at the very end fits: in an array of 10
  // cells, offset 10 with n 0 passes, while offset 10 with n 1 does not.
  bool array_fits(u32 array, u64 offset, u64 n) const {
    return array < w.arrays && offset + n <= w.stores[array].cells().size();
  }
  // Translates the slot of the given family into its buffer and asks the model whether that buffer
  // is dead, so the answer concerns the storage and not the size of the window.
  bool live(char family, unsigned i) const { return !w.dead(buffer_of(w, family, i)); }
};

/// What a draw reads: the state, the choices, the op's families and its slots.
template <class T>
struct decode_ctx {
  world<T> const& w;
  // The same stream of choices that decode uses for the kind and the slots, so the number and
  // order of picks in a draw decide what later picks mean.
  chooser& s;
  families f;
  range const& VB;
  matrix const& MA;
  matrix const& MB;
  packed const& SB;
};

/// What the model side changes: the state, the heap plan, the outcome, the target slot of
/// the op's family (the others are slot 0 of theirs) and copies of the sources.
template <class T>
struct model_ctx {
  world<T>& w;
  // The op carries small integers; apply converts o.x to the element type once, and operations use
  // this value instead of converting again.
  T x;
  heap_plan& h;
  outcome& out;
  // True when target and source are the same slot of the same family. The sources below are
  // copies, so an operation cannot find this out by comparing addresses, and the copy operations
  // are told through this flag.
  bool same;
  // The sources are held by value because the target may be the same slot. With vA.push_back(vA)
  // the model keeps reading the old start and size here even after vA has been changed.
  range const VB;
  matrix const MB;
  packed const SB;
  // References into the world, so writing to them is how an operation changes its target. Just the
  // one of the op's target family is the real target; writing to another would alter slot 0 of an
  // unrelated family.
  range& vA;
  matrix& mA;
  packed& sA;
};

/// What the ovra side changes: the real handles, the outcome, the target and the sources.
template <class T>
struct sut_ctx {
  // Gives access to what the references below do not cover: the caller arrays, and handles that
  // must be reached as non-const objects.
  sut<T>& self;
  T x;
  outcome& out;
  // Unlike the model's copies, these refer to the real handles. When the slots agree, source and
  // target are one object, and ovra has to cope with that aliasing itself.
  vec_t<T> const& VB;
  mat_t<T> const& MB;
  sym_t<T> const& SB;
  vec_t<T>& vA;
  mat_t<T>& mA;
  sym_t<T>& sA;
};

/// The answers of an operation that declares nothing else: always well formed, no
/// arguments to draw, no effect on either side.
template <kind K, char A, char B>
struct op_base {
  // A derived operation replaces any of the functions below by declaring one with the same name.
  // Nothing is virtual: the tables take the address of Ops::model<T> and the like, and name lookup
  // finds the derived function first and this base's otherwise.
  static constexpr kind k = K;
  static constexpr families fam = {A, B};
  template <class T>
  static bool well_formed(check_ctx<T> const&, op const&) {
    return true;
  }
  // Returning false means that this state offers no possible argument, for example no index into
  // an empty vector; decode then starts another attempt.
  template <class T>
  static bool draw(decode_ctx<T>&, op&) {
    return true;
  }
  // An operation that leaves out.value alone here should leave it alone in real as well, or give
  // it the value that comparing the two outcomes expects.
  template <class T>
  static void model(model_ctx<T>&, op const&) {}
  template <class T>
  static void real(sut_ctx<T>&, op const&) {}
};

/// An operation that compares addresses: only on live storage, whose addresses the heap
/// cannot have handed out again.
template <kind K, char A, char B>
struct address_query : op_base<K, A, B> {
  // Both the target's and the source's buffers must be live, each looked up in its own family, so
  // the check also serves queries that mix a matrix with a vector.
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    return c.live(c.f.a, o.a) && c.live(c.f.b, o.b);
  }
};

/// An operation on one length n0 (mostly short, now and then beyond any heap).
template <kind K, char A, char B>
struct length_op : op_base<K, A, B> {
  // There is no matching well_formed, so any length counts as well formed, including lengths far
  // beyond the current size. When the model refuses a request with bad_alloc, apply records it as
  // out.threw instead of rejecting the op.
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    o.n0 = pick_length(c.s);
    return true;
  }
};

/// An operation on one matrix shape n0 × n1 (mostly small, now and then beyond any heap).
template <kind K, char A, char B>
struct shape_op : op_base<K, A, B> {
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    pick_shape(c.s, o.n0, o.n1);
    return true;
  }
};

/// An operation on one packed dimension n0 (mostly small, now and then beyond any heap).
template <kind K, char A, char B>
struct dim_op : op_base<K, A, B> {
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    o.n0 = pick_dim(c.s);
    return true;
  }
};

/// The shape of a matrix over a caller array or over a vector: n0 rows, stride n2 >= rows,
/// array n3 and offset n4 (drawn for both, used by the array form), and n1 columns whose
/// elements fit the space behind the start (the last column's gap may pass its end).
template <class T>
bool draw_strided_window(decode_ctx<T>& c, op& o) {
  // Rows are 0 to 5 and the stride adds 0 to 3, so ld >= rows holds by construction, and a stride
  // of zero can occur just together with zero rows.
  o.n0 = c.s.pick(6);         // rows
  o.n2 = o.n0 + c.s.pick(4);  // ld >= rows
  // The capacity behind the vector's start, not its size. The subtraction cannot wrap while
  // windows stay inside their buffer, which apply checks after an operation and valid insists on.
  // For the array form the vector is just slot 0 and plays no part, so its room is set to 0.
  u32 const room = o.k == kind::m_view ? c.w.bufs[c.VB.buf].cap - c.VB.start : 0u;
  // Array and offset are drawn for the vector form too, although it does not use them, so both
  // kinds consume the same picks. The offset may equal kArrayLength, which leaves a space of 0 and
  // no wrap in the subtraction.
  o.n3 = c.s.pick(c.w.arrays);        // array
  o.n4 = c.s.pick(kArrayLength + 1);  // offset
  u32 const space = o.k == kind::m_view ? room : kArrayLength - o.n4;
  // Columns whose elements fit; the last column's gap may pass the end.
  u32 const most = o.n2 == 0 ? 6 : space < o.n0 ? 0 : (space - o.n0) / o.n2 + 1;
  // With 3 rows, ld 5 and a space of 14, most is (14 - 3) / 5 + 1 = 3: the third column starts at
  // 10 and ends at 13. A stride of 0 would divide by zero, and since its columns are empty, up to
  // 6 are allowed. The cap of 8 keeps matrices small, and the + 1 makes the upper bound itself
  // reachable.
  o.n1 = c.s.pick(std::min(most, 8u) + 1);  // cols
  return true;
}

/// The window of a vector or packed matrix over a caller array: array n0, offset n1, and a
/// length (a dimension for the packed matrix) n2 that fits behind the offset.
template <class T>
bool draw_array_window(decode_ctx<T>& c, op& o) {
  o.n0 = c.s.pick(c.w.arrays);
  // The offset runs up to and including kArrayLength, so empty windows at the end of the array are
  // drawn too, and the subtractions below stay at zero or above.
  o.n1 = c.s.pick(kArrayLength + 1);
  // A vector uses one cell per element, so the rest of the array bounds its length directly. A
  // packed matrix of dimension n2 uses packed_count(n2) cells, so its bound is first turned into a
  // dimension by largest_dim_in.
  if (o.k == kind::v_new_over)
    o.n2 = c.s.pick(kArrayLength - o.n1 + 1);
  else
    o.n2 = c.s.pick(largest_dim_in(kArrayLength - o.n1) + 1);
  return true;
}

namespace operation {

/// vA.pop_back()
struct v_pop : op_base<kind::v_pop, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".pop_back()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // pop is a static member of world and receives nothing but the range, so popping changes the
    // window without asking for memory or touching the shared cells.
    world<T>::pop(c.vA, 1);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA.pop_back();
  }
};

/// vA = dense1D()
struct v_new : op_base<kind::v_new, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + " = dense1D()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // The heap plan is passed although no length is given, so even the default constructor goes
    // through the model's account of the heap.
    c.vA = c.w.make1(c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA = vec_t<T>();
  }
};

/// vA = dense1D(n0)
struct v_new_n : length_op<kind::v_new_n, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + " = dense1D(" + c.n0 + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // The new range is built before the assignment. If make1 throws, vA keeps its old window and
    // buffer, just as the real handle does when the constructor of the temporary throws. The other
    // constructing operations rely on the same order.
    c.vA = c.w.make1(o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    // Two steps of ovra are exercised here: building a temporary handle, then assigning it to a
    // handle that may share its buffer with others.
    c.vA = vec_t<T>(o.n0);
  }
};

/// vA = dense1D(n0, x)
struct v_new_nx : length_op<kind::v_new_nx, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = dense1D(" + c.n0 + ", " + c.X + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.vA = c.w.make1(o.n0, c.x, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.vA = vec_t<T>(o.n0, c.x);
  }
};

/// vA = dense1D(n2, array n0 + n1)
struct v_new_over : op_base<kind::v_new_over, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = dense1D(" + c.n2 + ", array" + c.n0 + " + " + c.n1 + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // The array index, the offset and the length are checked together, because the real side forms
    // a raw pointer from the first two and hands it to the constructor.
    return c.array_fits(o.n0, o.n1, o.n2);
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    return draw_array_window(c, o);
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // The range covers the cells of a caller array instead of a fresh buffer, so two handles made
    // over the same array can see each other's writes.
    c.vA = c.w.make1_over(int(o.n0), o.n1, o.n2, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    // An offset equal to the array's length gives a pointer one past its end, which may be formed
    // but not read; array_fits admits it with a length of 0 alone.
    c.vA = vec_t<T>(o.n2, c.self.arrays[o.n0].get() + o.n1);
  }
};

/// vA = vB
struct v_assign : op_base<kind::v_assign, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.B; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Assignment copies the window: buffer, start and size. No elements are copied and no memory
    // is requested, so afterwards both handles name the same cells and a write through one shows
    // in the other.
    c.vA = c.VB;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA = c.VB;
  }
};

/// vA.shallow_copy(vB)
struct v_shallow : op_base<kind::v_shallow, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".shallow_copy(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Identical to the model of plain assignment, so the test demands that shallow_copy and
    // operator= cannot be told apart.
    c.vA = c.VB;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA.shallow_copy(c.VB);
  }
};

/// vA = dense1D(vB, n0, n1)
struct v_view : op_base<kind::v_view, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = dense1D(" + c.B + ", " + c.n0 + ", " + c.n1 + ")";
  }
  // The window is checked against the source's size, not its capacity. Widening to 64 bits
  // matters: n0 = 0xFFFFFFFF with n1 = 2 would wrap to 1 in 32 bits and look valid.
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // An empty view may start anywhere, past the end of the buffer included.
    return o.n1 == 0 || u64(o.n0) + o.n1 <= c.VB.size;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // The start may equal the size and the length is limited to what is left. For size 5, a start
    // of 3 allows lengths 0 to 2, and a start of 5 leaves pick(1), hence length 0.
    o.n0 = c.s.pick(c.VB.size + 1);
    // The extra picks below are consumed just when the length came out as 0. One such case in four
    // moves the start: a third of those go to 0xFFFFFFFF, the rest to the source's size plus 0 up
    // to kArrayLength.
    o.n1 = c.s.pick(c.VB.size - o.n0 + 1);
    // Now and then an empty view at or past the end of the window, of the buffer, or of
    // 32 bits.
    if (o.n1 == 0 && c.s.pick(4) == 3)
      o.n0 = c.s.pick(3) == 2 ? 0xFFFFFFFFu : c.VB.size + c.s.pick(kArrayLength + 1);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // The new range is derived from the copy VB, so vA may be the same slot as vB. The request
    // carries no heap plan, since a view shares its parent's buffer.
    c.vA = c.w.view1(c.VB, o.n0, o.n1);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.vA = vec_t<T>(c.VB, o.n0, o.n1);
  }
};

/// vA = vB.sub_vector(n0, n1)
struct v_sub : op_base<kind::v_sub, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = " + c.B + ".sub_vector" + c.args2;
  }
  // The same rule as for v_view, because sub_vector and the view constructor are held to one
  // contract. A change to the bounds of one has to be made in the other as well.
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // An empty view may start anywhere, past the end of the buffer included.
    return o.n1 == 0 || u64(o.n0) + o.n1 <= c.VB.size;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    o.n0 = c.s.pick(c.VB.size + 1);
    o.n1 = c.s.pick(c.VB.size - o.n0 + 1);
    // Now and then an empty view at or past the end of the window, of the buffer, or of
    // 32 bits.
    if (o.n1 == 0 && c.s.pick(4) == 3)
      o.n0 = c.s.pick(3) == 2 ? 0xFFFFFFFFu : c.VB.size + c.s.pick(kArrayLength + 1);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // Uses the same view1 as v_view, so any difference between sub_vector and the constructor in
    // ovra shows up as a disagreement with the model.
    c.vA = c.w.view1(c.VB, o.n0, o.n1);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.vA = c.VB.sub_vector(o.n0, o.n1);
  }
};

/// vA = x
struct v_fill : op_base<kind::v_fill, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.X; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // The fill goes through the world because the cells belong to a buffer that other handles may
    // share; their views change along with this one.
    c.w.fill(c.vA, c.x);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    // The assignment expression is itself part of the test: its result is compared with x and the
    // answer goes into out.value.
    c.out.value = (c.vA = c.x) == c.x;
  }
};

/// vA.data()[n0] = x
struct v_set : op_base<kind::v_set, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".data()[" + c.n0 + "] = " + c.X;
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // The check context holds no reference to a vector target, so the size is read from slot o.a
    // of the world. The index is relative to the window and must lie below its size, not its
    // capacity.
    return o.n0 < c.w.v[o.a].size;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // An empty vector has no element to write, and picking from zero choices would still yield an
    // index, so the draw gives up and decode tries another op.
    if (c.w.v[o.a].size == 0) return false;
    o.n0 = c.s.pick(c.w.v[o.a].size);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // put expects a cell of the buffer, so the window's start is added: with start 3 and n0 = 2 it
    // writes cell 5. known marks the cell as holding a definite value that later comparisons can
    // check.
    c.w.put(c.vA.buf, c.vA.start + o.n0, world<T>::known(c.x));
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    // One operation covers three ways to reach an element: front for the first, back for the last
    // and data for those between. In a vector of one element the index is both first and last, and
    // front is used.
    if (o.n0 == 0)
      c.vA.front() = c.x;
    else if (o.n0 + 1 == c.vA.size())
      c.vA.back() = c.x;
    else
      c.vA.data()[o.n0] = c.x;
  }
};

/// vA.push_back(x, ...): n0 = 1 to 4 values
struct v_push : op_base<kind::v_push, 'v', 'v'> {
  // Prints the values from the op instead of using c.X, which covers the first alone. The loop
  // indexes an array of four, so it relies on n0 being at most 4.
  static std::string show(names const& c, op const& o) {
    int const xs[4] = {o.x, o.y, o.z, o.w};
    std::string out = c.A + ".push_back(";
    for (u32 j = 0; j < o.n0; ++j) out += (j ? ", " : "") + std::to_string(xs[j]);
    return out + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const&, op const& o) {
    // The op has room for four values, x, y, z and w. A count of 0 is refused too, since the real
    // side has no call for it and its default branch would push four.
    return o.n0 >= 1 && o.n0 <= 4;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    o.n0 = 1 + c.s.pick(4);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.push_values(c.vA, push_values_of<T>(o), c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    // The number of arguments is fixed at compile time in C++, so each count needs a call of its
    // own. The default branch stands for 4, which holds because well_formed limits n0 to 1 through
    // 4.
    switch (o.n0) {
      case 1:
        c.out.value = c.vA.push_back(c.x);
        break;
      case 2:
        c.out.value = c.vA.push_back(c.x, value_of<T>(o.y));
        break;
      case 3:
        c.out.value = c.vA.push_back(c.x, value_of<T>(o.y), value_of<T>(o.z));
        break;
      default:
        c.out.value = c.vA.push_back(c.x, value_of<T>(o.y), value_of<T>(o.z), value_of<T>(o.w));
    }
  }
};

/// vA.push_back(vB)
struct v_push_vec : op_base<kind::v_push_vec, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".push_back(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // VB is a copy taken before the operation, so when a vector is appended to itself the number
    // of elements to add is its old size, however vA changes in between.
    c.out.value = c.w.push_vector(c.vA, c.VB, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    // If both slots agree, c.VB and c.vA are the same object, so this also tests a source whose
    // buffer may be replaced while it is being appended.
    c.out.value = c.vA.push_back(c.VB);
  }
};

/// vA.push_back_n(x, n0)
struct v_push_n : length_op<kind::v_push_n, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".push_back_n(" + c.X + ", " + c.n0 + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.push_n(c.vA, c.x, o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.vA.push_back_n(c.x, o.n0);
  }
};

/// vA.pop_back(n0)
struct v_pop_n : length_op<kind::v_pop_n, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".pop_back(" + c.n0 + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // n0 comes from pick_length and is not limited by the current size, so popping more elements
    // than the vector holds has to be a defined case on both sides.
    world<T>::pop(c.vA, o.n0);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.vA.pop_back(o.n0);
  }
};

/// vA.reserve(n0, n1)
struct v_reserve : op_base<kind::v_reserve, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".reserve" + c.args2; }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    o.n0 = pick_length(c.s);
    // The second argument is drawn from 1 to 3. Zero is not drawn, though the inherited
    // well_formed would not reject it.
    o.n1 = 1 + c.s.pick(3);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.reserve1(c.vA, o.n0, o.n1, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.vA.reserve(o.n0, o.n1);
  }
};

/// vA.resize(n0)
struct v_resize : length_op<kind::v_resize, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".resize(" + c.n0 + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.resize1(c.vA, o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.vA.resize(o.n0);
  }
};

/// vA.resize(n0, x)
struct v_resize_x : length_op<kind::v_resize_x, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".resize(" + c.n0 + ", " + c.X + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // This overload takes the fill value, while v_resize calls the one without it. The difference
    // shows in the cells that growth adds, not in the arguments that are drawn.
    c.out.value = c.w.resize1(c.vA, o.n0, c.x, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.vA.resize(o.n0, c.x);
  }
};

/// vA.clear()
struct v_clear : op_base<kind::v_clear, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".clear()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Just the size is dropped. Buffer and start stay, so the handle still owns its storage and
    // the collect at the end of apply cannot release it on this handle's account.
    c.vA.size = 0;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA.clear();
  }
};

/// vA.clear_hard()
struct v_clear_hard : op_base<kind::v_clear_hard, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".clear_hard()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Unlike clear, this goes through the world with the heap plan, so the handle's buffer may
    // change and not its size alone. There is no result to record.
    c.w.clear_hard1(c.vA, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA.clear_hard();
  }
};

/// vA.copy(vB)
struct v_copy : op_base<kind::v_copy, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".copy(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // A deep copy depends on whether source and target are one handle, which the copy VB no longer
    // shows; c.same carries that fact. The heap plan is needed because the target may have to get
    // storage.
    c.out.value = c.w.copy1(c.vA, c.VB, c.same, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.vA.copy(c.VB);
  }
};

/// vA.reallocate()
struct v_reallocate : op_base<kind::v_reallocate, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".reallocate()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.reallocate1(c.vA, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.vA.reallocate();
  }
};

/// vA.overlaps(vB)
struct v_overlaps : address_query<kind::v_overlaps, 'v', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".overlaps(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // The model answers from buffers and positions, while ovra compares addresses. The two agree
    // just as long as the storage is live, which address_query checks beforehand.
    c.out.value = c.w.overlaps1(c.vA, c.VB);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.vA.overlaps(c.VB);
  }
};

/// vA.push_back_overlaps(vB)
struct v_pb_overlaps : address_query<kind::v_pb_overlaps, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".push_back_overlaps(" + c.B + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.push_back_overlaps1(c.vA, c.VB);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.vA.push_back_overlaps(c.VB);
  }
};

/// vA.reserved_overlaps(vB)
struct v_res_overlaps : address_query<kind::v_res_overlaps, 'v', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".reserved_overlaps(" + c.B + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.reserved_overlaps1(c.vA, c.VB);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.vA.reserved_overlaps(c.VB);
  }
};

/// vA = mB.as_vector()
struct v_of_matrix : op_base<kind::v_of_matrix, 'v', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.B + ".as_vector()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // A matrix keeps its cells as a range r, and the vector takes over that same range, so it
    // shares the matrix's storage, including any gap cells the range contains.
    c.vA = c.MB.r;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA = c.MB.as_vector();
  }
};

/// vA = mB.col(n0)
struct v_of_col : op_base<kind::v_of_col, 'v', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = " + c.B + ".col(" + c.n0 + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    return o.n0 < c.MB.cols;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // Without columns there is no valid index, so the draw ends here instead of producing an op
    // that well_formed would refuse.
    if (c.MB.cols == 0) return false;
    o.n0 = c.s.pick(c.MB.cols);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // col2 receives the heap plan, unlike view1 and sub2, so a column is modelled as an operation
    // in which a heap request may play a part.
    c.vA = c.w.col2(c.MB, o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    // Goes through self because c.MB is a const reference; this way col is called on the non-const
    // handle in slot o.b.
    c.vA = c.self.m[o.b].col(o.n0);
  }
};

/// vA = sB.as_vector()
struct v_of_packed : op_base<kind::v_of_packed, 'v', 's'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.B + ".as_vector()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.vA = c.SB.r;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.vA = c.SB.as_vector();
  }
};

/// mA = dense2D()
struct m_new : op_base<kind::m_new, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + " = dense2D()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.mA = c.w.make2(c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.mA = mat_t<T>();
  }
};

/// mA = dense2D(n0, n1)
struct m_new_rc : shape_op<kind::m_new_rc, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + " = dense2D" + c.args2; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // As with the vector constructors, the assignment happens after make2 has returned, so a
    // refused request leaves mA with its former shape and buffer.
    c.mA = c.w.make2(o.n0, o.n1, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.mA = mat_t<T>(o.n0, o.n1);
  }
};

/// mA = dense2D(n0, n1, x)
struct m_new_rcx : shape_op<kind::m_new_rcx, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = dense2D(" + c.n0 + ", " + c.n1 + ", " + c.X + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.mA = c.w.make2(o.n0, o.n1, c.x, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.mA = mat_t<T>(o.n0, o.n1, c.x);
  }
};

/// mA = dense2D(n0, n1, n2, array n3 + n4)
struct m_over : op_base<kind::m_over, 'm', 'm'> {
  static std::string show(names const& c, op const& o) {
    return c.A + " = dense2D(" + c.n0 + ", " + c.n1 + ", " + c.n2 + ", array" + c.n3 + " + " +
           std::to_string(o.n4) + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // The whole rectangle n1 * n2 has to lie in the array, the last column's gap included, which
    // is stricter than m_view. Three columns of 3 rows with ld 5 need 15 cells here but 13 there,
    // so a drawn window that fits by its elements alone can still be refused. fits comes first,
    // before the product is used.
    return world<T>::fits(o.n1, o.n2) && c.array_fits(o.n3, o.n4, u64(o.n1) * o.n2) && o.n2 >= o.n0;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    return draw_strided_window(c, o);
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.mA = c.w.over2(o.n0, o.n1, o.n2, int(o.n3), o.n4, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.mA = mat_t<T>(o.n0, o.n1, o.n2, c.self.arrays[o.n3].get() + o.n4);
  }
};

/// mA = dense2D(n0, n1, n2, vB)
struct m_view : op_base<kind::m_view, 'm', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = dense2D(" + c.n0 + ", " + c.n1 + ", " + c.n2 + ", " + c.B + ")";
  }
  // The bound is the buffer's capacity behind the vector's start, so the matrix may reach reserved
  // cells beyond the vector's size. For 3 rows, ld 5 and 3 columns the last element ends at 3 + 5
  // * 2 = 13. The test for n1 == 0 must come first, because n1 - 1 would wrap.
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // Every element inside the buffer; the last column's gap may pass its end.
    return world<T>::fits(o.n1, o.n2) && o.n2 >= o.n0 &&
           (o.n1 == 0 || o.n0 + u64(o.n2) * (o.n1 - 1) <= c.w.bufs[c.VB.buf].cap - c.VB.start);
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    return draw_strided_window(c, o);
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // Takes no heap plan: the matrix is laid over the vector's buffer, so writes through either
    // handle are seen by the other.
    c.mA = c.w.view2(o.n0, o.n1, o.n2, c.VB);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.mA = mat_t<T>(o.n0, o.n1, o.n2, c.VB);
  }
};

/// mA = mB
struct m_assign : op_base<kind::m_assign, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.B; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.mA = c.MB;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.mA = c.MB;
  }
};

/// mA.shallow_copy(mB)
struct m_shallow : op_base<kind::m_shallow, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".shallow_copy(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.mA = c.MB;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.mA.shallow_copy(c.MB);
  }
};

/// mA = dense2D(mB, n0, n1, n2, n3)
struct m_sub_ctor : op_base<kind::m_sub_ctor, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = dense2D(" + c.B + ", " + c.n0 + ", " + c.n1 + ", " + c.n2 + ", " + c.n3 + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // Inside the parent's rows and columns. An empty block may lie at or past the end of
    // the parent's range and of its buffer (i0 = rows or j0 = cols).
    if (u64(o.n0) + o.n2 > c.MB.rows || u64(o.n1) + o.n3 > c.MB.cols) return false;
    // Empty blocks are accepted before any position is computed. Otherwise n3 - 1 would wrap for
    // n3 = 0, and a block at the parent's end would be measured against cells it does not use.
    if (o.n2 == 0 || o.n3 == 0) return true;
    // Columns lie ld cells apart, so a block starts at row + column * ld, relative to the parent's
    // range. For ld 5 and a 2 by 3 block at (1, 2), first is 11 and the last element ends at 11 +
    // 2 + 5 * 2 = 23, which must not exceed the size of the range.
    u64 const first = o.n0 + u64(o.n1) * c.MB.ld;
    return first + o.n2 + u64(c.MB.ld) * (o.n3 - 1) <= c.MB.r.size;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // Arguments are origin row, origin column, rows and columns. Each origin may equal the
    // parent's extent, and each extent is limited to what remains behind it, so the differences
    // never go below zero.
    o.n0 = c.s.pick(c.MB.rows + 1);
    o.n1 = c.s.pick(c.MB.cols + 1);
    o.n2 = c.s.pick(c.MB.rows - o.n0 + 1);
    o.n3 = c.s.pick(c.MB.cols - o.n1 + 1);
    // One draw in four is turned into an empty block. A further pick decides whether the row or
    // the column origin moves to the end; the other direction keeps what was drawn, so such a
    // block can have rows but no columns.
    if (c.s.pick(4) == 3) {
      // The trailing block of a blocked loop: an empty block at the last row or column,
      // past the end of the parent's range.
      if (c.s.pick(2))
        o.n0 = c.MB.rows, o.n2 = 0;
      else
        o.n1 = c.MB.cols, o.n3 = 0;
    }
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // The block shares the parent's buffer and needs no heap plan. Reading from the copy MB allows
    // a matrix to be replaced by a block of itself.
    c.mA = c.w.sub2(c.MB, o.n0, o.n1, o.n2, o.n3);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.mA = mat_t<T>(c.MB, o.n0, o.n1, o.n2, o.n3);
  }
};

/// mA = mB.sub_matrix(n0, n1, n2, n3)
struct m_sub : op_base<kind::m_sub, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = " + c.B + ".sub_matrix(" + c.n0 + ", " + c.n1 + ", " + c.n2 + ", " + c.n3 +
           ")";
  }
  // Must stay the same as in m_sub_ctor: both forms are modelled by sub2, and their preconditions
  // describe one contract.
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // Inside the parent's rows and columns. An empty block may lie at or past the end of
    // the parent's range and of its buffer (i0 = rows or j0 = cols).
    if (u64(o.n0) + o.n2 > c.MB.rows || u64(o.n1) + o.n3 > c.MB.cols) return false;
    if (o.n2 == 0 || o.n3 == 0) return true;
    u64 const first = o.n0 + u64(o.n1) * c.MB.ld;
    return first + o.n2 + u64(c.MB.ld) * (o.n3 - 1) <= c.MB.r.size;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // Draws exactly as m_sub_ctor does, empty trailing blocks included, so that sub_matrix meets
    // the same corner cases as the constructor.
    o.n0 = c.s.pick(c.MB.rows + 1);
    o.n1 = c.s.pick(c.MB.cols + 1);
    o.n2 = c.s.pick(c.MB.rows - o.n0 + 1);
    o.n3 = c.s.pick(c.MB.cols - o.n1 + 1);
    if (c.s.pick(4) == 3) {
      // The trailing block of a blocked loop: an empty block at the last row or column,
      // past the end of the parent's range.
      if (c.s.pick(2))
        o.n0 = c.MB.rows, o.n2 = 0;
      else
        o.n1 = c.MB.cols, o.n3 = 0;
    }
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.mA = c.w.sub2(c.MB, o.n0, o.n1, o.n2, o.n3);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.mA = c.MB.sub_matrix(o.n0, o.n1, o.n2, o.n3);
  }
};

/// mA = x
struct m_fill : op_base<kind::m_fill, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.X; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // fill2 receives the whole matrix, not just its range, because the shape and the stride tell
    // elements apart from the gap cells between columns.
    c.w.fill2(c.mA, c.x);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = (c.mA = c.x) == c.x;
  }
};

/// mA.data()[n0 + n1 * ld] = x
struct m_set : op_base<kind::m_set, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".data()[" + c.n0 + " + " + c.n1 + " * ld] = " + c.X;
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // Row and column are checked separately. A check on the combined cell index alone would accept
    // a row that runs into the gap or the next column.
    return o.n0 < c.MA.rows && o.n1 < c.MA.cols;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // A matrix may have rows without columns or the reverse, so both extents must be nonzero
    // before an element can be picked.
    if (c.MA.rows == 0 || c.MA.cols == 0) return false;
    o.n0 = c.s.pick(c.MA.rows);
    o.n1 = c.s.pick(c.MA.cols);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // at2 turns row and column into a cell of the buffer, so unlike v_set nothing is added here;
    // adding the range's start again would write to the wrong cell.
    c.w.put(c.mA.r.buf, world<T>::at2(c.mA, o.n0, o.n1), world<T>::known(c.x));
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    // Column-major addressing, checked against the stride that ovra itself reports: with ld 4, row
    // 2 of column 3 is element 2 + 3 * 4 = 14. A wrong ld() would therefore show up as a write to
    // another element.
    c.mA.data()[o.n0 + o.n1 * c.mA.ld()] = c.x;
  }
};

/// mA.resize(n0, n1)
struct m_resize : shape_op<kind::m_resize, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".resize" + c.args2; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.resize2(c.mA, o.n0, o.n1, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.mA.resize(o.n0, o.n1);
  }
};

/// mA.resize(n0, n1, x)
struct m_resize_x : shape_op<kind::m_resize_x, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".resize(" + c.n0 + ", " + c.n1 + ", " + c.X + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.resize2(c.mA, o.n0, o.n1, c.x, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.mA.resize(o.n0, o.n1, c.x);
  }
};

/// mA.reserve(n0, n1)
struct m_reserve : shape_op<kind::m_reserve, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".reserve" + c.args2; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.reserve2(c.mA, o.n0, o.n1, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.mA.reserve(o.n0, o.n1);
  }
};

/// mA.copy(mB)
struct m_copy : op_base<kind::m_copy, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".copy(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.copy2(c.mA, c.MB, c.same, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.copy(c.MB);
  }
};

/// mA.reallocate()
struct m_reallocate : op_base<kind::m_reallocate, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".reallocate()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Matrices have a reallocation of their own that takes the shape and the stride along, whereas
    // the packed matrix gets by with the vector's reallocate1.
    c.out.value = c.w.reallocate2(c.mA, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.reallocate();
  }
};

/// mA.clear()
struct m_clear : op_base<kind::m_clear, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".clear()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.w.clear2(c.mA);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.mA.clear();
  }
};

/// mA.clear_hard()
struct m_clear_hard : op_base<kind::m_clear_hard, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".clear_hard()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.w.clear_hard2(c.mA, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.mA.clear_hard();
  }
};

/// mA.pop_back()
struct m_pop : op_base<kind::m_pop, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".pop_back()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    world<T>::pop2(c.mA, 1);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.mA.pop_back();
  }
};

/// mA.pop_back(n0)
struct m_pop_k : op_base<kind::m_pop_k, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".pop_back(" + c.n0 + ")"; }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // Removes 0 to 5 columns whatever the matrix holds, so removing none and removing more than
    // there are both occur.
    o.n0 = c.s.pick(6);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    world<T>::pop2(c.mA, o.n0);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.mA.pop_back(o.n0);
  }
};

/// mA.push_back(x)
struct m_push_x : op_base<kind::m_push_x, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".push_back(" + c.X + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // push2 is overloaded on its source: a value, a vector, one column of a matrix or a whole
    // matrix. The argument types choose the overload, so the four push operations differ in what
    // they pass and not in the name they call.
    c.out.value = c.w.push2(c.mA, c.x, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.push_back(c.x);
  }
};

/// mA.push_back(vB)
struct m_push_v : op_base<kind::m_push_v, 'm', 'v'> {
  static std::string show(names const& c, op const&) { return c.A + ".push_back(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // No precondition ties the vector's size to the number of rows. A vector of another length
    // reaches both sides unless the model marks the result as a hazard, and the returned values
    // then have to agree.
    c.out.value = c.w.push2(c.mA, c.VB, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.push_back(c.VB);
  }
};

/// mA.push_back(mB, n0)
struct m_push_col : op_base<kind::m_push_col, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".push_back(" + c.B + ", " + c.n0 + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    return o.n0 < c.MB.cols;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    if (c.MB.cols == 0) return false;
    o.n0 = c.s.pick(c.MB.cols);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // MB is a copy, so a matrix may append one of its own columns; the model finds that column
    // with the old shape even when mA has changed.
    c.out.value = c.w.push2(c.mA, c.MB, o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.mA.push_back(c.MB, o.n0);
  }
};

/// mA.push_back(mB)
struct m_push_m : op_base<kind::m_push_m, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".push_back(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Source and target may be the same slot; the copy MB then still holds the number of columns
    // from before the append.
    c.out.value = c.w.push2(c.mA, c.MB, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.push_back(c.MB);
  }
};

/// mA.overlaps(mB)
struct m_overlaps : address_query<kind::m_overlaps, 'm', 'm'> {
  static std::string show(names const& c, op const&) { return c.A + ".overlaps(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Just the two ranges are compared, without shape or stride. Two blocks that take different
    // rows of the same columns can therefore overlap by their ranges even if they have no element
    // in common.
    c.out.value = c.w.overlaps1(c.mA.r, c.MB.r);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.overlaps(c.MB);
  }
};

/// mA.push_back_overlaps(mB)
struct m_pb_overlaps : address_query<kind::m_pb_overlaps, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".push_back_overlaps(" + c.B + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.push_back_overlaps1(c.mA.r, c.MB.r);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.push_back_overlaps(c.MB);
  }
};

/// mA.push_back_overlaps(vB)
struct m_pb_overlaps_v : address_query<kind::m_pb_overlaps_v, 'm', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".push_back_overlaps(" + c.B + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // A vector is a plain range, so the mixed query reduces to the same function as the one
    // between two vectors; the matrix contributes its range r.
    c.out.value = c.w.push_back_overlaps1(c.mA.r, c.VB);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.push_back_overlaps(c.VB);
  }
};

/// mA.reserved_overlaps(mB)
struct m_res_overlaps : address_query<kind::m_res_overlaps, 'm', 'm'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".reserved_overlaps(" + c.B + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.reserved_overlaps1(c.mA.r, c.MB.r);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.reserved_overlaps(c.MB);
  }
};

/// mA.reserved_overlaps(vB)
struct m_res_overlaps_v : address_query<kind::m_res_overlaps_v, 'm', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".reserved_overlaps(" + c.B + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.reserved_overlaps1(c.mA.r, c.VB);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.mA.reserved_overlaps(c.VB);
  }
};

/// sA = symmetric_full()
struct s_new : op_base<kind::s_new, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + " = symmetric_full()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.sA = c.w.makes(c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.sA = sym_t<T>();
  }
};

/// sA = symmetric_full(n0)
struct s_new_n : dim_op<kind::s_new_n, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = symmetric_full(" + c.n0 + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.sA = c.w.makes(o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA = sym_t<T>(o.n0);
  }
};

/// sA = symmetric_full(n0, x)
struct s_new_nx : dim_op<kind::s_new_nx, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = symmetric_full(" + c.n0 + ", " + c.X + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.sA = c.w.makes(o.n0, c.x, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA = sym_t<T>(o.n0, c.x);
  }
};

/// sA = symmetric_full(n2, array n0 + n1)
struct s_over : op_base<kind::s_over, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = symmetric_full(" + c.n2 + ", array" + c.n0 + " + " + c.n1 + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // dim_fits is evaluated first and guards the count, so a dimension too large for the packed
    // layout is refused before its number of cells is computed and compared with the array.
    return world<T>::dim_fits(o.n2) && c.array_fits(o.n0, o.n1, world<T>::packed_count(o.n2));
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    return draw_array_window(c, o);
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // The op stores array, offset and dimension as n0, n1 and n2, the order draw_array_window
    // fills them in, while overs expects the dimension first.
    c.sA = c.w.overs(o.n2, int(o.n0), o.n1, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA = sym_t<T>(o.n2, c.self.arrays[o.n0].get() + o.n1);
  }
};

/// sA = symmetric_full(n0, vB)
struct s_of_vector : op_base<kind::s_of_vector, 's', 'v'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = symmetric_full(" + c.n0 + ", " + c.B + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // Like m_view, this may use the capacity behind the vector's start and not just its size, so
    // the packed matrix can cover reserved cells the vector does not count as elements.
    return world<T>::dim_fits(o.n0) &&
           world<T>::packed_count(o.n0) <= c.w.bufs[c.VB.buf].cap - c.VB.start;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // Converts the free cells into the largest dimension that fits and draws from 0 up to it, so
    // what is drawn already meets the condition in well_formed.
    o.n0 = c.s.pick(largest_dim_in(c.w.bufs[c.VB.buf].cap - c.VB.start) + 1);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // froms is static and gets neither the world nor a heap plan: the packed matrix is just the
    // vector's buffer and start seen with a dimension.
    c.sA = world<T>::froms(o.n0, c.VB);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA = sym_t<T>(o.n0, c.VB);
  }
};

/// sA = sB
struct s_assign : op_base<kind::s_assign, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.B; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.sA = c.SB;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.sA = c.SB;
  }
};

/// sA.shallow_copy(sB)
struct s_shallow : op_base<kind::s_shallow, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".shallow_copy(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.sA = c.SB;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.sA.shallow_copy(c.SB);
  }
};

/// sA = symmetric_full(sB, n0)
struct s_sub_ctor : op_base<kind::s_sub_ctor, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = symmetric_full(" + c.B + ", " + c.n0 + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // The full dimension is allowed and yields a second handle with the same extent as the source;
    // zero yields an empty one.
    return o.n0 <= c.SB.dim;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // Limits the draw to at most 64, so large matrices still produce small submatrices. Larger
    // values up to the source's dimension are well formed but are not drawn.
    o.n0 = c.s.pick(std::min(c.SB.dim, 64u) + 1);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.sA = world<T>::subs(c.SB, o.n0);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA = sym_t<T>(c.SB, o.n0);
  }
};

/// sA = sB.sub_matrix(n0)
struct s_sub : op_base<kind::s_sub, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + " = " + c.B + ".sub_matrix(" + c.n0 + ")";
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    return o.n0 <= c.SB.dim;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    // Kept in step with s_sub_ctor: same limit and same precondition, as both are modelled by
    // subs.
    o.n0 = c.s.pick(std::min(c.SB.dim, 64u) + 1);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.sA = world<T>::subs(c.SB, o.n0);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA = c.SB.sub_matrix(o.n0);
  }
};

/// sA = x
struct s_fill : op_base<kind::s_fill, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + " = " + c.X; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // The range alone is enough here, where a strided matrix needs its shape: the packed layout
    // has no stride, so the fill covers the range from end to end.
    c.w.fill(c.sA.r, c.x);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = (c.sA = c.x) == c.x;
  }
};

/// sA.data()[n0] = x
struct s_set : op_base<kind::s_set, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".data()[" + c.n0 + "] = " + c.X;
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    // The index counts cells of the packed storage, so it is bounded by the size of the range and
    // not by the dimension.
    return o.n0 < c.w.s[o.a].r.size;
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    if (c.w.s[o.a].r.size == 0) return false;
    o.n0 = c.s.pick(c.w.s[o.a].r.size);
    return true;
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.w.put(c.sA.r.buf, c.sA.r.start + o.n0, world<T>::known(c.x));
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA.data()[o.n0] = c.x;
  }
};

/// sA.reserve(n0)
struct s_reserve : dim_op<kind::s_reserve, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".reserve(" + c.n0 + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    // Nothing is stored in out.value, on either side. What reserve does is therefore seen through
    // the state comparison and through an exception, not through a result.
    c.w.reserves(c.sA, o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.sA.reserve(o.n0);
  }
};

/// sA.resize(n0)
struct s_resize : dim_op<kind::s_resize, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".resize(" + c.n0 + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.resizes(c.sA, o.n0, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.sA.resize(o.n0);
  }
};

/// sA.resize(n0, x)
struct s_resize_x : dim_op<kind::s_resize_x, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".resize(" + c.n0 + ", " + c.X + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    c.out.value = c.w.resizes(c.sA, o.n0, c.x, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    c.out.value = c.sA.resize(o.n0, c.x);
  }
};

/// sA.copy(sB)
struct s_copy : op_base<kind::s_copy, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".copy(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.copys(c.sA, c.SB, c.same, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.sA.copy(c.SB);
  }
};

/// sA.reallocate()
struct s_reallocate : op_base<kind::s_reallocate, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".reallocate()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Works on the range alone. The dimension is left as it is, because moving the cells to
    // another buffer does not alter the shape.
    c.out.value = c.w.reallocate1(c.sA.r, c.h);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.sA.reallocate();
  }
};

/// sA.clear()
struct s_clear : op_base<kind::s_clear, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".clear()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // Buffer and start are kept, while size and dimension go to zero together; leaving one of them
    // behind would describe a packed matrix whose dimension does not match its cells.
    c.sA = packed{range{c.sA.r.buf, c.sA.r.start, 0}, 0};
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.sA.clear();
  }
};

/// sA.clear_hard()
struct s_clear_hard : op_base<kind::s_clear_hard, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".clear_hard()"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    // clear_hard1 knows ranges only, so the dimension is reset separately. It comes second on
    // purpose of order: should the first call throw, the dimension is not touched.
    c.w.clear_hard1(c.sA.r, c.h);
    c.sA.dim = 0;
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.sA.clear_hard();
  }
};

/// sA.overlaps(sB)
struct s_overlaps : address_query<kind::s_overlaps, 's', 's'> {
  static std::string show(names const& c, op const&) { return c.A + ".overlaps(" + c.B + ")"; }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.overlaps1(c.sA.r, c.SB.r);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.sA.overlaps(c.SB);
  }
};

/// sA.reserved_overlaps(sB)
struct s_res_overlaps : address_query<kind::s_res_overlaps, 's', 's'> {
  static std::string show(names const& c, op const&) {
    return c.A + ".reserved_overlaps(" + c.B + ")";
  }
  template <class T>
  static void model(model_ctx<T>& c, op const&) {
    c.out.value = c.w.reserved_overlaps1(c.sA.r, c.SB.r);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const&) {
    c.out.value = c.sA.reserved_overlaps(c.SB);
  }
};
}  // namespace operation

/// Every operation, in the order of `kind`.
template <class... Ops>
struct operation_table {
  static constexpr std::size_t size = sizeof...(Ops);
  // Collected from the operations themselves, so families_of can look up the letters by kind
  // without a second list that would have to be kept up to date.
  static constexpr families fam[] = {Ops::fam...};
  // Compares the kind each entry declares with its position. Two swapped entries would otherwise
  // compile and quietly run one operation under the other's name.
  static constexpr bool in_order() {
    kind const order[] = {Ops::k...};
    for (std::size_t i = 0; i < size; ++i)
      if (order[i] != kind(i)) return false;
    return true;
  }
  static std::string show(names const& c, op const& o) {
    using fn = std::string (*)(names const&, op const&);
    // One function pointer per operation, built at compile time. The index is not checked here, so
    // callers have to refuse kinds at or beyond count_ first, as describe and well_formed do.
    static constexpr fn table[] = {&Ops::show...};
    return table[std::size_t(o.k)](c, o);
  }
  template <class T>
  static bool well_formed(check_ctx<T> const& c, op const& o) {
    using fn = bool (*)(check_ctx<T> const&, op const&);
    // Exists once for each element type. Taking the address through Ops picks the operation's own
    // function or the one inherited from its base, so no operation has to repeat the defaults.
    static constexpr fn table[] = {&Ops::template well_formed<T>...};
    return table[std::size_t(o.k)](c, o);
  }
  template <class T>
  static bool draw(decode_ctx<T>& c, op& o) {
    using fn = bool (*)(decode_ctx<T>&, op&);
    static constexpr fn table[] = {&Ops::template draw<T>...};
    return table[std::size_t(o.k)](c, o);
  }
  template <class T>
  static void model(model_ctx<T>& c, op const& o) {
    using fn = void (*)(model_ctx<T>&, op const&);
    static constexpr fn table[] = {&Ops::template model<T>...};
    table[std::size_t(o.k)](c, o);
  }
  template <class T>
  static void real(sut_ctx<T>& c, op const& o) {
    using fn = void (*)(sut_ctx<T>&, op const&);
    // Same position, same operation: because this table and the model's are expanded from one
    // list, a kind cannot reach the model of one operation and the ovra call of another.
    static constexpr fn table[] = {&Ops::template real<T>...};
    table[std::size_t(o.k)](c, o);
  }
};

using operation_list = operation_table<
    operation::v_pop, operation::v_new, operation::v_new_n, operation::v_new_nx,
    operation::v_new_over, operation::v_assign, operation::v_shallow, operation::v_view,
    operation::v_sub, operation::v_fill, operation::v_set, operation::v_push, operation::v_push_vec,
    operation::v_push_n, operation::v_pop_n, operation::v_reserve, operation::v_resize,
    operation::v_resize_x, operation::v_clear, operation::v_clear_hard, operation::v_copy,
    operation::v_reallocate, operation::v_overlaps, operation::v_pb_overlaps,
    operation::v_res_overlaps, operation::v_of_matrix, operation::v_of_col, operation::v_of_packed,
    operation::m_new, operation::m_new_rc, operation::m_new_rcx, operation::m_over,
    operation::m_view, operation::m_assign, operation::m_shallow, operation::m_sub_ctor,
    operation::m_sub, operation::m_fill, operation::m_set, operation::m_resize,
    operation::m_resize_x, operation::m_reserve, operation::m_copy, operation::m_reallocate,
    operation::m_clear, operation::m_clear_hard, operation::m_pop, operation::m_pop_k,
    operation::m_push_x, operation::m_push_v, operation::m_push_col, operation::m_push_m,
    operation::m_overlaps, operation::m_pb_overlaps, operation::m_pb_overlaps_v,
    operation::m_res_overlaps, operation::m_res_overlaps_v, operation::s_new, operation::s_new_n,
    operation::s_new_nx, operation::s_over, operation::s_of_vector, operation::s_assign,
    operation::s_shallow, operation::s_sub_ctor, operation::s_sub, operation::s_fill,
    operation::s_set, operation::s_reserve, operation::s_resize, operation::s_resize_x,
    operation::s_copy, operation::s_reallocate, operation::s_clear, operation::s_clear_hard,
    operation::s_overlaps, operation::s_res_overlaps>;
// The two assertions work together: the order check looks at the entries present and would pass
// with the last ones left out, while the count alone would miss a swap.
static_assert(operation_list::size == std::size_t(kind::count_), "one entry per kind");
static_assert(operation_list::in_order(), "the entries follow the order of kind");

/// The families of an op's target and source slots ('v', 'm', 's').
inline families families_of(kind k) { return operation_list::fam[std::size_t(k)]; }

inline std::string describe(op const& o) {
  // Must precede families_of, which indexes the table directly. A kind out of range still prints
  // as something instead of reading past the table.
  if (o.k >= kind::count_) return "?";
  families const f = families_of(o.k);
  names c;
  // A character plus a string gives the handle's name: family 'v' and slot 2 print as v2.
  c.A = f.a + std::to_string(o.a);
  c.B = f.b + std::to_string(o.b);
  c.n0 = show_number(o.n0);
  c.n1 = show_number(o.n1);
  c.n2 = show_number(o.n2);
  c.n3 = show_number(o.n3);
  // Prints the integer stored in the op and not the converted element, so the text is the same for
  // every element type.
  c.X = std::to_string(o.x);
  c.args2 = "(" + c.n0 + ", " + c.n1 + ")";
  return operation_list::show(c, o);
}

/// Whether the op's slots and windows make sense in this state: views inside their source,
/// indices inside their window, caller memory inside its array, and no address comparison
/// with released storage (whose addresses the heap may hand out again).
template <class T>
bool well_formed(world<T> const& w, op const& o) {
  // The order of these checks matters: the kind is tested before it indexes the family table, and
  // the slots before references to them are formed below.
  if (o.k >= kind::count_) return false;
  families const f = families_of(o.k);
  if (o.a >= slots_of(w, f.a) || o.b >= slots_of(w, f.b)) return false;
  // Each family the op does not use falls back to slot 0, so the world must have at least one
  // handle in each of the three families. The same holds for the contexts in apply and decode.
  check_ctx<T> const c{w,
                       f,
                       w.v[f.b == 'v' ? o.b : 0],
                       w.m[f.a == 'm' ? o.a : 0],
                       w.m[f.b == 'm' ? o.b : 0],
                       w.s[f.b == 's' ? o.b : 0]};
  return operation_list::well_formed(c, o);
}

/// Applies `o` to the model. Collects unowned buffers afterwards.
template <class T>
outcome apply(world<T>& w, op const& o, heap_plan& h) {
  outcome out;
  // The flag lives in the world and would otherwise survive from an earlier operation. Clearing it
  // ties the result to this op, whose model function may also raise it.
  w.hazard = false;
  families const f = families_of(o.k);
  // Sources are copies: they are other handles, which the op does not change.
  model_ctx<T> c{w,
                 value_of<T>(o.x),
                 h,
                 out,
                 f.a == f.b && o.a == o.b,
                 w.v[f.b == 'v' ? o.b : 0],
                 w.m[f.b == 'm' ? o.b : 0],
                 w.s[f.b == 's' ? o.b : 0],
                 w.v[f.a == 'v' ? o.a : 0],
                 w.m[f.a == 'm' ? o.a : 0],
                 w.s[f.a == 's' ? o.a : 0]};
  // A refused request is an ordinary outcome here, to be compared with what ovra does. Changes
  // made before the throw are not rolled back by this block, so model functions must order their
  // steps as ovra does.
  try {
    operation_list::model(c, o);
  } catch (bad_alloc const&) {
    out.threw = true;
  }
  // Runs after a throw as well. An operation that moved its target to another buffer may have left
  // the old one without an owner.
  w.collect();
  // Windows stay inside their buffer (start + size <= capacity): ovra's operations keep it
  // so, and views that break it are the caller's error.
  auto inside = [&](range const& r) { return u64(r.start) + r.size <= w.bufs[r.buf].cap; };
  // All handles are examined, not just the target. With capacity 10, a window of start 8 and size
  // 3 ends at 11 and raises the hazard; a size of 2 ends at 10 and is fine.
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
  // Has to come first: apply indexes tables and slots without checking them. The trial below then
  // runs on a full copy, so w stays unchanged.
  if (!well_formed(w, o)) return false;
  world<T> copy = w;
  heap_plan h;
  return !apply(copy, o, h).hazard;
}

/// One op chosen from `s`, valid in `w` (a plain `pop_back` if several tries fail).
template <class T, class S>
op decode(world<T> const& w, S& s) {
  // Wraps s for the operations' draws. The calls on s in this function and those through the
  // wrapper take turns on one stream, so reordering them changes which op a given sequence of
  // choices produces.
  chooser_of<S> choices(s);
  for (int attempt = 0; attempt < 8; ++attempt) {
    op o;
    // The kind is drawn first, since it decides the families and so how many slots there are to
    // choose from. If all choices are 0, the result is the first entry of the list, v_pop, on slot
    // 0.
    o.k = kind(s.pick(unsigned(kind::count_)));
    families const f = families_of(o.k);
    o.a = std::uint8_t(s.pick(slots_of(w, f.a)));
    o.b = std::uint8_t(s.pick(slots_of(w, f.b)));
    // For copies and appends, one attempt in four replaces the source with one chosen by
    // overlapping_source, because independent slots would meet such cases less often. This must
    // happen before the context below binds its references to slot o.b.
    if (copies_or_appends(o.k) && s.pick(4) == 3) o.b = overlapping_source(w, f, o.a, o.b);
    decode_ctx<T> c{w,
                    choices,
                    f,
                    w.v[f.b == 'v' ? o.b : 0],
                    w.m[f.a == 'm' ? o.a : 0],
                    w.m[f.b == 'm' ? o.b : 0],
                    w.s[f.b == 's' ? o.b : 0]};
    if (!operation_list::draw(c, o)) continue;
    // The value is drawn for all kinds, used or not; the three further values are drawn for v_push
    // alone.
    o.x = pick_value(s);
    if (o.k == kind::v_push) {
      o.y = pick_value(s);
      o.z = pick_value(s);
      o.w = pick_value(s);
    }
    // The draws aim at well-formed arguments but do not guarantee them, and a hazard shows up just
    // by applying the op, so the final word is left to valid.
    if (valid(w, o)) return o;
  }
  return op{};
}

}  // namespace ovra_model

#endif  // OVRA_TESTS_MODEL_OPERATIONS_HPP
