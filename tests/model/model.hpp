// A deliberately simple reference model of ovra's dynamic containers, written from their
// documented behaviour: storages are plain arrays of cells, buffer objects are windows onto
// storages (their own, a caller's array, or another buffer's memory for a `col()` view), and
// handles are windows or shapes onto buffer objects. A cell is known (it holds a value the
// caller wrote) or unknown (fresh storage, or an element beyond a growing handle's end).
//
// The model knows nothing of addresses or the heap. It asks a `heap_plan` before every heap
// request the documentation names (a buffer's control object, or its element storage), so
// that a driver can ask what each operation leaves when any of those requests fails.
//
// Operations that leave the documented contract (a copy whose source overlaps its target,
// a read through a `col()` view whose matrix storage was released, a storage the test
// machine could not hold) raise the `hazard` flag; drivers never apply them.
#ifndef OVRA_TESTS_MODEL_MODEL_HPP
#define OVRA_TESTS_MODEL_MODEL_HPP

#include <algorithm>
#include <cstdint>
#include <vector>

namespace ovra_model {

using u32 = std::uint32_t;
using u64 = std::uint64_t;

/// Heap requests of one operation, in the documented order; the requests whose bit is set
/// in `fail_mask` fail.
struct heap_plan {
  u64 fail_mask = 0;
  unsigned steps = 0;
  bool take() {
    bool const ok = steps >= 64 || ((fail_mask >> steps) & 1u) == 0;
    ++steps;
    return ok;
  }
};

/// Thrown inside the model where ovra would throw `std::bad_alloc`.
struct bad_alloc {};

template <class T>
struct cell {
  bool known = false;
  T v{};
};

template <class T>
struct storage {
  std::vector<cell<T>> cells;
  bool alive = true;
};

/// A buffer object (a `vector_num` control object).
struct buffer {
  int store = -1;         // storage id; -1: no storage
  u32 base = 0;           // storage index of buffer position 0
  u32 cap = 0;            // capacity in elements
  bool borrowed = false;  // caller memory: never freed by ovra
  bool alive = true;
};

/// A `dense1D` window, and the element range of the matrix handles.
struct range {
  int buf = -1;
  u32 start = 0;
  u32 size = 0;
};

struct matrix {  // dense2D
  range r;
  u32 rows = 0, cols = 0, ld = 0;
};

struct packed {  // symmetric_full
  range r;
  u32 dim = 0;
};

/// Facts of the element type that the documented growth rule depends on.
struct element_traits {
  u32 size;   // bytes
  u32 bound;  // storage boundary
  u32 limit;  // largest capacity
};

template <class T>
constexpr element_traits traits_of() {
  return {u32(sizeof(T)), u32(sizeof(T) > 8 ? sizeof(T) : 8), u32(0xFFFFFFFFu / sizeof(T))};
}

/// Storages larger than this are not built: the machine running the tests could not hold
/// the larger ones, so an operation that would ask for one is a hazard.
constexpr u32 kLargestStorage = 1u << 16;

/// The world: every storage, buffer object and handle slot.
template <class T>
struct world {
  std::vector<storage<T>> stores;
  std::vector<buffer> bufs;
  std::vector<range> v;   // dense1D slots
  std::vector<matrix> m;  // dense2D slots
  std::vector<packed> s;  // symmetric_full slots
  unsigned arrays = 0;    // storages 0 .. arrays-1 are the caller's arrays
  mutable bool hazard = false;

  static constexpr element_traits et = traits_of<T>();

  // ---------------------------------------------------------------- cells and addresses
  bool dead(int b) const {
    buffer const& B = bufs[b];
    return B.store >= 0 && !stores[B.store].alive;
  }
  cell<T> get(int b, u32 pos) const {
    buffer const& B = bufs[b];
    if (B.store < 0 || !stores[B.store].alive || pos >= B.cap ||
        B.base + u64(pos) >= stores[B.store].cells.size()) {
      hazard = true;
      return {};
    }
    return stores[B.store].cells[B.base + pos];
  }
  void put(int b, u32 pos, cell<T> c) {
    buffer const& B = bufs[b];
    if (B.store < 0 || !stores[B.store].alive || pos >= B.cap ||
        B.base + u64(pos) >= stores[B.store].cells.size()) {
      hazard = true;
      return;
    }
    stores[B.store].cells[B.base + pos] = c;
  }
  std::vector<cell<T>> read(range const& r) const {
    std::vector<cell<T>> out;
    out.reserve(r.size);
    for (u32 k = 0; k < r.size; ++k) out.push_back(get(r.buf, r.start + k));
    return out;
  }
  static cell<T> known(T x) { return {true, x}; }

  /// A half-open span of memory: storage id and storage indices.
  struct span {
    int store;
    u64 first, last;
  };
  span window_span(range const& r) const {
    buffer const& B = bufs[r.buf];
    return {B.store, u64(B.base) + r.start, u64(B.base) + r.start + r.size};
  }
  span whole_span(int b) const {
    buffer const& B = bufs[b];
    return {B.store, B.base, u64(B.base) + B.cap};
  }
  /// Strict intersection of address ranges: ranges that only touch, and empty ranges at
  /// the edge of another, do not meet. Different allocations never meet.
  static bool meet(span a, span b) {
    if (a.store < 0 || b.store < 0 || a.store != b.store) return false;
    return a.first < b.last && b.first < a.last;
  }
  /// Whether any cell of `a` is also a cell of `b` (for the contract of in-place copies).
  static bool share_cells(span a, span b) {
    return a.store >= 0 && a.store == b.store && a.first < b.last && b.first < a.last;
  }

  // ---------------------------------------------------------------- buffers and storage
  int new_storage(u32 n) {
    storage<T> st;
    st.cells.resize(n);
    stores.push_back(std::move(st));
    return int(stores.size()) - 1;
  }
  void kill_storage(int st) {
    stores[st].alive = false;
    stores[st].cells.clear();
    stores[st].cells.shrink_to_fit();
  }
  /// A new buffer object without storage (`new vector_num`): one heap request.
  int new_buffer(heap_plan& h) {
    if (!h.take()) throw bad_alloc{};
    bufs.push_back(buffer{});
    return int(bufs.size()) - 1;
  }
  /// A buffer object wrapping caller memory (cap elements from storage index `base`), or no
  /// memory at all when `store` is -1.
  int new_borrowed(heap_plan& h, int store, u32 base, u32 cap) {
    int const b = new_buffer(h);
    bufs[b].store = store;
    bufs[b].base = base;
    bufs[b].cap = cap;
    bufs[b].borrowed = true;
    return b;
  }

  /// The documented growth routine: capacity max(request, max(2, capacity * factor)),
  /// the first `count` elements carried over, everything else unknown, the old storage
  /// released unless it belongs to the caller.
  bool grow(int b, u32 request, u32 count, u32 factor, heap_plan& h) {
    if (factor == 0) factor = 1;
    u32 const cap = bufs[b].cap;
    if (cap > 0xFFFFFFFFu / factor) return false;
    u32 wanted = cap * factor;
    if (wanted <= 2) wanted = 2;
    u32 const n = std::max(request, wanted);
    if (n > et.limit) return false;
    u64 const bytes = u64(n) * et.size + (et.bound - 1);
    if (bytes > 0xFFFFFFFFu) return false;
    if (n > kLargestStorage) {
      hazard = true;
      return false;
    }
    if (!h.take()) return false;
    // Blocks from the heap are aligned to the boundary, so the whole block counts: one
    // spare element for 4-byte types.
    u32 const fresh_cap = u32(bytes / et.size);
    int const fresh = new_storage(fresh_cap);
    buffer const B = bufs[b];
    if (B.store >= 0 && count) {
      if (!stores[B.store].alive || count > B.cap) hazard = true;
      for (u32 k = 0; k < count && !hazard; ++k)
        stores[fresh].cells[k] = stores[B.store].cells[B.base + k];
    }
    if (B.store >= 0 && !B.borrowed) kill_storage(B.store);
    bufs[b] = buffer{fresh, 0, fresh_cap, false, true};
    return true;
  }

  /// Ends buffer objects that no handle counts any more (their owned storage with them).
  void collect() {
    std::vector<unsigned> owners(bufs.size(), 0);
    for (range const& r : v) ++owners[r.buf];
    for (matrix const& x : m) ++owners[x.r.buf];
    for (packed const& x : s) ++owners[x.r.buf];
    for (std::size_t b = 0; b < bufs.size(); ++b) {
      if (!bufs[b].alive || owners[b]) continue;
      bufs[b].alive = false;
      if (bufs[b].store >= 0 && !bufs[b].borrowed) kill_storage(bufs[b].store);
    }
  }
  unsigned owners(int b) const {
    unsigned n = 0;
    for (range const& r : v) n += r.buf == b;
    for (matrix const& x : m) n += x.r.buf == b;
    for (packed const& x : s) n += x.r.buf == b;
    return n;
  }

  // ---------------------------------------------------------------- dense1D
  u32 room(range const& r) const { return bufs[r.buf].cap - r.start; }
  static bool wraps(range const& r, u32 n) { return u64(r.start) + n > 0xFFFFFFFFu; }

  range make1(heap_plan& h) { return {new_buffer(h), 0, 0}; }
  range make1(u32 n, heap_plan& h) {
    range r{new_buffer(h), 0, 0};
    if (n > 0) grow(r.buf, n, 0, 1, h);
    r.size = std::min(n, bufs[r.buf].cap);
    return r;
  }
  range make1(u32 n, T x, heap_plan& h) {
    range r = make1(n, h);
    if (bufs[r.buf].cap >= n)
      for (u32 k = 0; k < n; ++k) put(r.buf, k, known(x));
    return r;
  }
  range make1_over(int store, u32 base, u32 n, heap_plan& h) {
    return {new_borrowed(h, store, base, n), 0, n};
  }

  void fill(range const& r, T x) {
    for (u32 k = 0; k < r.size; ++k) put(r.buf, r.start + k, known(x));
  }

  bool push_values(range& r, std::vector<T> const& xs, heap_plan& h) {
    u32 const k = u32(xs.size());
    u32 const end = r.start + r.size;
    if (!(end + k - 1 < bufs[r.buf].cap) && !grow(r.buf, end + k, end, 2, h)) return false;
    for (u32 j = 0; j < k; ++j) put(r.buf, end + j, known(xs[j]));
    r.size += k;
    return true;
  }

  /// Appends cells (the source's values at call start): amortised step m + max(n, m)
  /// whose failure alone does not fail the append, then the exact step; on false the
  /// length is as before and nothing is copied.
  bool append_cells(range& r, std::vector<cell<T>> const& src, heap_plan& h) {
    u32 const n = u32(src.size());
    u32 const m = r.size;
    if (n == 0) return true;
    if (u64(r.start) + m + n > 0xFFFFFFFFu) return false;
    u32 const c = m + n;
    u32 const end = r.start + m;
    if (c > room(r)) {
      u32 const wanted = m + std::max(n, m);
      if (wanted > room(r) && !wraps(r, wanted)) grow(r.buf, r.start + wanted, end, 1, h);
      if (c > room(r)) grow(r.buf, r.start + c, end, 1, h);
      if (c > room(r)) return false;
    }
    for (u32 k = 0; k < n; ++k) put(r.buf, end + k, src[k]);
    r.size = c;
    return true;
  }
  bool push_vector(range& r, range const& src, heap_plan& h) {
    // In place, an append whose destination holds the source's own cells is outside the
    // contract (push_back_overlaps tells a caller beforehand).
    u32 const n = src.size;
    if (n && u64(r.size) + n <= room(r)) {
      span const dst{bufs[r.buf].store, u64(bufs[r.buf].base) + r.start + r.size,
                     u64(bufs[r.buf].base) + r.start + r.size + n};
      if (share_cells(dst, window_span(src))) hazard = true;
    }
    return append_cells(r, read(src), h);
  }
  bool push_n(range& r, T x, u32 n, heap_plan& h) {
    if (u64(r.size) + n > 0xFFFFFFFFu) return false;
    u32 const wanted = r.size + n;
    u32 const end = r.start + r.size;
    if (wanted > room(r) && !wraps(r, wanted)) grow(r.buf, end + n, end, 2, h);
    if (wanted > room(r)) return false;
    for (u32 k = 0; k < n; ++k) put(r.buf, end + k, known(x));
    r.size = wanted;
    return true;
  }
  static void pop(range& r, u32 n) { r.size = r.size > n ? r.size - n : 0; }
  bool reserve1(range& r, u32 n, u32 factor, heap_plan& h) {
    if (n > room(r) && !wraps(r, n)) grow(r.buf, r.start + n, r.start + r.size, factor, h);
    return room(r) >= n;
  }
  bool resize1(range& r, u32 n, heap_plan& h) {
    if (n > room(r) && !wraps(r, n)) grow(r.buf, r.start + n, r.start + r.size, 1, h);
    r.size = std::min(n, room(r));
    return r.size == n;
  }
  bool resize1(range& r, u32 n, T x, heap_plan& h) {
    u32 const old = r.size;
    if (!resize1(r, n, h)) return false;
    for (u32 k = old; k < n; ++k) put(r.buf, r.start + k, known(x));
    return true;
  }
  void clear_hard1(range& r, heap_plan& h) { r = {new_buffer(h), 0, 0}; }
  /// Deep copy of `src` (given by value: it is another handle) into `r`.
  bool copy1(range& r, range const src, bool same_object, heap_plan& h) {
    if (same_object) return true;
    if (r.buf == src.buf) clear_hard1(r, h);
    r.size = 0;
    if (src.size == 0) return true;
    if (!resize1(r, src.size, h)) return false;
    std::vector<cell<T>> const vals = read(src);
    if (share_cells(window_span(r), window_span(src))) hazard = true;
    for (u32 k = 0; k < src.size; ++k) put(r.buf, r.start + k, vals[k]);
    return true;
  }
  bool reallocate1(range& r, heap_plan& h) {
    range fresh = make1(h);
    if (!copy1(fresh, r, false, h)) return false;
    r = fresh;
    return true;
  }
  bool overlaps1(range const& a, range const& b) const {
    return meet(window_span(a), window_span(b));
  }
  bool push_back_overlaps1(range const& a, range const& b) const {
    if (u64(a.start) + a.size + b.size > bufs[a.buf].cap) return false;
    buffer const& B = bufs[a.buf];
    span const dst{B.store, u64(B.base) + a.start + a.size,
                   u64(B.base) + a.start + a.size + b.size};
    return meet(dst, window_span(b));
  }
  bool reserved_overlaps1(range const& a, range const& b) const {
    return meet(whole_span(a.buf), window_span(b));
  }
};

}  // namespace ovra_model

#endif
