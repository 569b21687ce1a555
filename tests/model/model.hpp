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
#include <memory>
#include <utility>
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

/// A storage's cells are shared between copies of the world until one of them writes
/// (drivers copy the world at every step).
template <class T>
struct storage {
  bool alive = true;

  std::vector<cell<T>> const& cells() const {
    static std::vector<cell<T>> const none;
    return shared ? *shared : none;
  }
  std::vector<cell<T>>& edit() {
    if (!shared)
      shared = std::make_shared<std::vector<cell<T>>>();
    else if (shared.use_count() > 1)
      shared = std::make_shared<std::vector<cell<T>>>(*shared);
    return *shared;
  }
  void release() { shared.reset(); }

 private:
  std::shared_ptr<std::vector<cell<T>>> shared;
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
constexpr u32 kLargestStorage = 1u << 13;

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
        B.base + u64(pos) >= stores[B.store].cells().size()) {
      hazard = true;
      return {};
    }
    return stores[B.store].cells()[B.base + pos];
  }
  void put(int b, u32 pos, cell<T> c) {
    buffer const& B = bufs[b];
    if (B.store < 0 || !stores[B.store].alive || pos >= B.cap ||
        B.base + u64(pos) >= stores[B.store].cells().size()) {
      hazard = true;
      return;
    }
    stores[B.store].edit()[B.base + pos] = c;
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
    st.edit().resize(n);
    stores.push_back(std::move(st));
    return int(stores.size()) - 1;
  }
  void kill_storage(int st) {
    stores[st].alive = false;
    stores[st].release();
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
      if (!stores[B.store].alive || count > B.cap ||
          B.base + u64(count) > stores[B.store].cells().size())
        hazard = true;
      if (!hazard) {
        std::vector<cell<T>> const& from = stores[B.store].cells();
        std::copy(from.begin() + B.base, from.begin() + B.base + count,
                  stores[fresh].edit().begin());
      }
    }
    if (B.store >= 0 && !B.borrowed) kill_storage(B.store);
    bufs[b] = buffer{fresh, 0, fresh_cap, false, true};
    return true;
  }

  /// A private block of n elements (a local buffer object, so no control object): the
  /// heap request of the growth of an empty buffer to exactly n, freed again when the
  /// operation ends. Where a source that lies in the target's memory through another
  /// buffer object is read first.
  bool private_block(u32 n, heap_plan& h) {
    u32 const want = std::max(n, 2u);
    if (want > et.limit || u64(want) * et.size + (et.bound - 1) > 0xFFFFFFFFu) return false;
    if (want > kLargestStorage) {
      hazard = true;
      return false;
    }
    return h.take();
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
    // A growth reads the source before it releases the storage the source may lie in: no
    // private block, no heap request beyond the growth's own.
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
    // The source's values as the call began: it may lie in r's memory through another
    // buffer object (a col(), the same caller array), overlapping r either way.
    std::vector<cell<T>> const vals = read(src);
    // A growth reads the source before it releases the storage the source may lie in.
    if (!resize1(r, src.size, h)) return false;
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

  // ---------------------------------------------------------------- dense2D
  static bool fits(u64 a, u64 b) { return a * b <= 0xFFFFFFFFu; }
  static bool empty2(matrix const& x) { return x.rows == 0 || x.cols == 0; }
  static void zero_shape(matrix& x) {
    if (x.r.size == 0) x.rows = x.cols = x.ld = 0;
  }
  u32 cols_capacity(matrix const& x) const { return x.ld ? room(x.r) / x.ld : room(x.r); }
  static u32 at2(matrix const& x, u32 i, u32 j) { return x.r.start + i + j * x.ld; }
  /// The cells of rows 0 .. rows-1 of columns j0 .. j0+cols-1, column by column.
  std::vector<cell<T>> block(matrix const& x, u32 rows, u32 j0, u32 cols) const {
    std::vector<cell<T>> out;
    for (u32 j = 0; j < cols; ++j)
      for (u32 i = 0; i < rows; ++i) out.push_back(get(x.r.buf, at2(x, i, j0 + j)));
    return out;
  }
  /// Storage cells (store, index) of a block, for the contract of in-place copies.
  std::vector<std::pair<int, u64>> block_cells(int buf, u32 first, u32 ld, u32 rows,
                                               u32 cols) const {
    std::vector<std::pair<int, u64>> out;
    buffer const& B = bufs[buf];
    for (u32 j = 0; j < cols; ++j)
      for (u32 i = 0; i < rows; ++i) out.push_back({B.store, u64(B.base) + first + i + j * ld});
    return out;
  }
  static bool any_shared(std::vector<std::pair<int, u64>> a, std::vector<std::pair<int, u64>> b) {
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    for (auto p = a.begin(), q = b.begin(); p != a.end() && q != b.end();) {
      if (*p == *q && p->first >= 0) return true;
      if (*p < *q)
        ++p;
      else
        ++q;
    }
    return false;
  }
  void put_block(matrix const& x, u32 rows, u32 j0, u32 cols, std::vector<cell<T>> const& c) {
    std::size_t k = 0;
    for (u32 j = 0; j < cols; ++j)
      for (u32 i = 0; i < rows; ++i) put(x.r.buf, at2(x, i, j0 + j), c[k++]);
  }

  matrix make2(heap_plan& h) { return {make1(h), 0, 0, 0}; }
  matrix make2(u32 rows, u32 cols, heap_plan& h) {
    matrix x{make1(fits(rows, cols) ? rows * cols : 0u, h), rows, cols, rows};
    zero_shape(x);
    return x;
  }
  matrix make2(u32 rows, u32 cols, T v, heap_plan& h) {
    matrix x{make1(fits(rows, cols) ? rows * cols : 0u, v, h), rows, cols, rows};
    zero_shape(x);
    return x;
  }
  /// A matrix over v's buffer: extent cols × ld, or the room from v's start when that is
  /// less (the last column's gap would lie past the buffer's end).
  matrix view2(u32 rows, u32 cols, u32 ld, range const& v) const {
    u32 const extent = fits(cols, ld) && fits(rows, cols) ? cols * ld : 0u;
    matrix x{range{v.buf, v.start, std::min(extent, room(v))}, rows, cols, ld};
    zero_shape(x);
    return x;
  }
  matrix over2(u32 rows, u32 cols, u32 ld, int store, u32 base, heap_plan& h) {
    bool const ok = fits(cols, ld) && fits(rows, cols);
    matrix x{ok ? make1_over(store, base, cols * ld, h) : make1(h), rows, cols, ld};
    zero_shape(x);
    return x;
  }
  /// An empty window whose start would lie past its buffer's end starts at the end.
  range view1(range const& v, u64 offset, u32 n) const {
    u64 const start = v.start + offset;
    u32 const cap = bufs[v.buf].cap;
    return {v.buf, n == 0 && start > cap ? cap : u32(start), n};
  }
  matrix sub2(matrix const& m, u32 i0, u32 j0, u32 rows, u32 cols) const {
    u32 const extent = rows == 0 || cols == 0 ? 0u : rows + m.ld * (cols - 1);
    matrix x{view1(m.r, i0 + u64(j0) * m.ld, extent), rows, cols, m.ld};
    zero_shape(x);
    return x;
  }
  /// `col(j)`: a new buffer object over the column's memory, holding no count on the
  /// matrix's buffer.
  range col2(matrix const& m, u32 j, heap_plan& h) {
    buffer const B = bufs[m.r.buf];
    int const b = new_borrowed(h, B.store, B.base + at2(m, 0, j), m.rows);
    return {b, 0, m.rows};
  }
  void fill2(matrix const& x, T v) {
    for (u32 j = 0; j < x.cols; ++j)
      for (u32 i = 0; i < x.rows; ++i) put(x.r.buf, at2(x, i, j), known(v));
  }

  bool resize2(matrix& x, u32 m, u32 n, heap_plan& h) {
    if (m == 0 || n == 0) m = n = 0;
    if (!fits(m, n)) return false;
    bool const was_empty = empty2(x);
    if (was_empty || m <= x.ld) {
      u32 const a = was_empty ? m : x.ld;
      u64 const extent = u64(a) * n;
      if (extent <= room(x.r)) {
        x.r.size = u32(extent);
        x.rows = m;
        x.cols = n;
        x.ld = m == 0 ? 0 : a;
        return true;
      }
    }
    matrix t = make2(m, n, h);
    if (empty2(t)) return false;
    u32 const r = std::min(x.rows, m), c = std::min(x.cols, n);
    put_block(t, r, 0, c, block(x, r, 0, c));
    x = t;
    return true;
  }
  bool resize2(matrix& x, u32 m, u32 n, T v, heap_plan& h) {
    u32 const r0 = x.rows, c0 = x.cols;
    if (!resize2(x, m, n, h)) return false;
    if (empty2(x)) return true;
    if (r0 < x.rows)
      for (u32 j = 0; j < std::min(c0, x.cols); ++j)
        for (u32 i = r0; i < x.rows; ++i) put(x.r.buf, at2(x, i, j), known(v));
    for (u32 j = c0; j < x.cols; ++j)
      for (u32 i = 0; i < x.rows; ++i) put(x.r.buf, at2(x, i, j), known(v));
    return true;
  }
  bool reserve2(matrix& x, u32 m, u32 n, heap_plan& h) {
    if (m <= x.rows && n <= x.cols) return true;
    u32 const r0 = x.rows, c0 = x.cols;
    if (!resize2(x, std::max(m, r0), std::max(n, c0), h)) return false;
    resize2(x, r0, c0, h);
    return true;
  }
  bool copy2(matrix& x, matrix const src, bool same_object, heap_plan& h) {
    if (same_object) return true;
    if (x.r.buf == src.r.buf) clear_hard1(x.r, h);
    x.r.size = 0;
    x.rows = x.cols = x.ld = 0;
    // The source's values as the call began, whichever way it overlaps x through another
    // buffer object.
    std::vector<cell<T>> const vals = block(src, src.rows, 0, src.cols);
    if (!resize2(x, src.rows, src.cols, h)) return false;
    if (empty2(src)) return true;
    // Sharing memory in place, src is read whole into a private block before the copy;
    // without that block the matrix ends 0 x 0.
    if (meet(window_span(x.r), window_span(src.r)) && !private_block(x.rows * x.cols, h)) {
      clear2(x);
      return false;
    }
    put_block(x, x.rows, 0, x.cols, vals);
    return true;
  }
  bool reallocate2(matrix& x, heap_plan& h) {
    matrix fresh = make2(h);
    if (!copy2(fresh, x, false, h)) return false;
    x = fresh;
    return true;
  }
  void clear2(matrix& x) {
    x.r.size = 0;
    x.rows = x.cols = x.ld = 0;
  }
  void clear_hard2(matrix& x, heap_plan& h) {
    clear_hard1(x.r, h);
    x.rows = x.cols = x.ld = 0;
  }
  static void pop2(matrix& x, u32 k) {
    u32 const removed = std::min(k, x.cols);
    x.cols -= removed;
    pop(x.r, removed * x.ld);
  }

  // The appends: reserve spare columns (resize to them, then back; a failure there is
  // ignored), then the final resize decides. The source's values are taken when the call
  // begins; an append done in place whose new columns hold the source's own cells is
  // outside the contract.
  void reserve_columns(matrix& x, u32 rows, u64 cols, heap_plan& h) {
    if (cols > 0xFFFFFFFFu) return;
    u32 const r0 = x.rows, c0 = x.cols;
    if (resize2(x, rows, u32(cols), h)) resize2(x, r0, c0, h);
  }
  void append_columns(matrix& x, u32 c0, u32 rows, u32 k, std::vector<cell<T>> const& vals,
                      std::vector<std::pair<int, u64>> const& source) {
    if (any_shared(block_cells(x.r.buf, at2(x, 0, c0), x.ld, rows, k), source)) hazard = true;
    put_block(x, rows, c0, k, vals);
  }
  bool push2(matrix& x, T v, heap_plan& h) {
    if (!empty2(x) && x.rows != 1) return false;
    u32 const c0 = x.cols;
    if (empty2(x) || c0 == cols_capacity(x))
      reserve_columns(x, 1, std::max(u64(c0) * 2, u64(4)), h);
    return resize2(x, 1, c0 + 1, v, h);
  }
  bool push2(matrix& x, range const& v, heap_plan& h) {
    u32 const n = v.size;
    if (!empty2(x) && n != x.rows) return false;
    u32 const c0 = x.cols;
    std::vector<cell<T>> const vals = read(v);
    auto const source = block_cells(v.buf, v.start, n, n, 1);
    if (empty2(x) || c0 == cols_capacity(x))
      reserve_columns(x, n, std::max(u64(c0) * 2, u64(4)), h);
    if (!resize2(x, n, c0 + 1, h)) return false;
    append_columns(x, c0, n, 1, vals, source);
    return true;
  }
  bool push2(matrix& x, matrix const& m, u32 j0, heap_plan& h) {
    u32 const r0 = x.rows, c0 = x.cols;
    std::vector<cell<T>> const vals = block(m, m.rows, j0, 1);
    auto const source = block_cells(m.r.buf, at2(m, 0, j0), m.ld, m.rows, 1);
    u32 const R = std::max(m.rows, r0);
    if (c0 + 1 > cols_capacity(x)) reserve_columns(x, R, u64(c0) + std::max(c0, 1u), h);
    if (!resize2(x, R, c0 + 1, h)) return false;
    append_columns(x, c0, m.rows, 1, vals, source);
    return true;
  }
  bool push2(matrix& x, matrix const& m, heap_plan& h) {
    u32 const r0 = x.rows, c0 = x.cols, k = m.cols;
    std::vector<cell<T>> const vals = block(m, m.rows, 0, k);
    auto const source = block_cells(m.r.buf, m.r.start, m.ld, m.rows, k);
    u32 const R = std::max(m.rows, r0);
    if (u64(c0) + k > cols_capacity(x)) reserve_columns(x, R, u64(c0) + std::max(c0, k), h);
    if (!resize2(x, R, c0 + k, h)) return false;
    append_columns(x, c0, m.rows, k, vals, source);
    return true;
  }

  // ---------------------------------------------------------------- symmetric_full
  // Dimensions with n(n+1) >= 2^32 are refused like storage that cannot be had.
  static bool dim_fits(u32 n) { return n < 65536u; }
  static u32 packed_count(u32 n) { return (n * (n + 1)) >> 1; }

  packed makes(heap_plan& h) { return {make1(h), 0}; }
  packed makes(u32 n, heap_plan& h) {
    range r = make1(dim_fits(n) ? packed_count(n) : 0u, h);
    return {r, r.size ? n : 0u};
  }
  packed makes(u32 n, T v, heap_plan& h) {
    range r = make1(dim_fits(n) ? packed_count(n) : 0u, v, h);
    return {r, r.size ? n : 0u};
  }
  packed overs(u32 n, int store, u32 base, heap_plan& h) {
    if (!dim_fits(n)) return {make1(h), 0};
    return {make1_over(store, base, packed_count(n), h), n};
  }
  static packed froms(u32 n, range const& v) {
    bool const ok = dim_fits(n);
    return {range{v.buf, v.start, ok ? packed_count(n) : 0u}, ok ? n : 0u};
  }
  static packed subs(packed const& a, u32 m) { return froms(m, a.r); }
  void reserves(packed& x, u32 n, heap_plan& h) {
    if (dim_fits(n)) reserve1(x.r, packed_count(n), 1, h);
  }
  bool resizes(packed& x, u32 n, heap_plan& h) {
    if (!dim_fits(n) || !resize1(x.r, packed_count(n), h)) return false;
    x.dim = n;
    return true;
  }
  bool resizes(packed& x, u32 n, T v, heap_plan& h) {
    if (!dim_fits(n) || !resize1(x.r, packed_count(n), v, h)) return false;
    x.dim = n;
    return true;
  }
  /// On false the matrix is empty (dimension 0, no entries) on the buffer it then holds.
  bool copys(packed& x, packed const a, bool same_object, heap_plan& h) {
    if (!copy1(x.r, a.r, same_object, h)) {
      x.r.size = 0;
      x.dim = 0;
      return false;
    }
    x.dim = a.dim;
    return true;
  }
};

}  // namespace ovra_model

#endif
