// python/src/symmetric.cpp — `Symmetric_<dtype>`: a `symmetric_full<T>` for Python.
//
// Growth replaces the storage under every handle of the buffer, so a resize that the
// library would not do in place (`symmetric_full::resizes_in_place`) is refused while an
// export of the buffer is alive; resizes within the room, and every shrink, proceed.
#include "ovra/symmetric.hpp"

#include <cstddef>
#include <string>
#include <utility>

#include "binding.hpp"
#include "ovra/detail/instantiations.hpp"

namespace ovra_python {

// Exposes packed symmetric matrices to Python, with one class per element type. The storage holds
// the upper triangle column by column, so (i, j) and (j, i) share one entry, and a buffer export
// shows these entries as a flat vector. Members convert their Python arguments first and check
// them against the dimension afterwards, because a conversion can run Python code that resizes the
// matrix. A resize that would replace the storage must first pass the check for live exports.
template <class T>
struct exporter<ovra::symmetric_full<T>> {
  static ovra::dense1D<T, 8> vector(ovra::symmetric_full<T> const& s) { return s.as_vector(); }
  static int fill(ovra::symmetric_full<T>& s, Py_buffer* view, int flags) {
    // A Py_buffer only points to its shape and strides, so they live in a heap record that can
    // outlast this call, not in locals.
    auto record = std::make_unique<export_record<T>>(s.as_vector());
    record->shape[0] = s.entries();
    record->strides[0] = sizeof(T);
    return export_view(view, flags, std::move(record), s.data(), 1);
  }
};

namespace {

// A dimension ovra's packed layout can hold; ValueError otherwise.
unsigned int dimension_of(long long n) {
  unsigned int const dim = count_of(n, "n");
  // count_of limits the dimension, this test the n(n + 1)/2 packed entries: n = 100000 fails here
  // although the number itself fits in 32 bits.
  if (!ovra::detail::packed_dim_fits(dim))
    throw py::value_error("n = " + std::to_string(n) +
                          " is beyond the largest packed dimension ovra's 32-bit sizes hold, "
                          "65535");
  return dim;
}

// The packed position of the converted subscript `ij`, checked against the dimension as it
// is now. REQUIRES: all Python code has run.
template <class T>
std::size_t entry_of(ovra::symmetric_full<T> const& s, std::pair<long long, long long> ij) {
  unsigned int i = within(ij.first, s.dim(), "row index");
  unsigned int j = within(ij.second, s.dim(), "column index");
  // Moves a subscript from the lower triangle to its mirror entry in the upper one, the only half
  // stored.
  if (i > j) std::swap(i, j);
  // Column j starts after the 1 + 2 + ... + j entries of the columns before it. With n = 4, (3, 1)
  // is swapped to (1, 3); column 3 starts at 6, so the position is 7.
  return std::size_t(ovra::detail::packed_entries(j)) + i;
}

template <class T>
void bind_symmetric(py::module_& m) {
  using S = ovra::symmetric_full<T>;
  std::string const name = std::string("Symmetric_") + element<T>::name;
  py::class_<S> cls(
      m, name.c_str(), py::buffer_protocol(),
      "Packed symmetric matrix on shared ovra storage (see the package's Symmetric).");
  export_storage<S>(cls);
  common_members<S>(cls);
  cls.def(py::init([](py::handle size, py::object fill) {
            long long const n = integer_value(size, "n");
            T const value = fill_of<T>(fill);
            unsigned int const dim = dimension_of(n);
            S s(dim, value);
            // A failed allocation shows up as a dimension other than the one asked for, so it is
            // compared before the matrix is handed out.
            if (s.dim() != dim) no_memory("no storage for the matrix");
            return s;
          }),
          py::arg("n") = 0, py::arg("fill") = py::none(),
          "Symmetric_(n=0, fill=None): n x n in packed storage, all fill (0 by default).");
  cls.def_property_readonly("n", &S::dim, "The dimension.");
  cls.def_property_readonly(
      "shape", [](S const& s) { return py::make_tuple(s.dim(), s.dim()); }, "(n, n).");
  // Python iterates a class that has only __getitem__ by asking for 0, 1, and so on. Here s[0]
  // raises IndexError, which a loop would take for a normal end and yield nothing.
  not_iterable(cls);
  cls.def(
      "__getitem__",
      [](S& s, py::handle key) {
        auto const ij = pair_value(key);
        return s.data()[entry_of(s, ij)];
      },
      py::arg("key"), "s[i, j]: entry (i, j), the same as (j, i).");
  cls.def(
      "__setitem__",
      [](S& s, py::handle key, py::handle x) {
        auto const ij = pair_value(key);
        // Converted before entry_of and data() are evaluated, since the conversion may run Python
        // code that changes the dimension or the storage.
        T const value = value_of<T>(x);
        s.data()[entry_of(s, ij)] = value;
      },
      py::arg("key"), py::arg("x"), "s[i, j] = x: sets entries (i, j) and (j, i), which are one.");
  cls.def(
      "sub_matrix",
      [](S& s, py::handle size) {
        long long const n = integer_value(size, "n");
        // Limits n to 0 through the dimension, which also makes the narrowing cast below exact.
        check_window(0, n, s.dim(), "sub_matrix");
        return s.sub_matrix(static_cast<unsigned int>(n));
      },
      py::arg("n"), "sub_matrix(n): the leading n x n block, on the same storage.");
  cls.def(
      "resize",
      [](S& s, py::handle size, py::object fill) {
        long long const n = integer_value(size, "n");
        T const value = fill_of<T>(fill);
        unsigned int const dim = dimension_of(n);
        // Comes after the conversions, so no Python code can create a new export between this
        // check and the resize.
        refuse_move_if_exported(buffer_key(s), !s.resizes_in_place(dim), "resize");
        unsigned int const old = s.dim();
        // A column's position does not depend on n, so growing from 3 to 4 keeps entries 0 to 5
        // and fills only 6 to 9.
        if (!s.resize(dim, value)) {
          // A refused growth leaves the entry count at the room; back to the old dimension,
          // which is in place.
          static_cast<void>(s.resize(old));
          no_memory("no storage for the new dimension");
        }
      },
      py::arg("n"), py::arg("fill") = py::none(),
      "resize(n, fill=None): new dimension; entries keep their places, new ones are fill "
      "(default 0). In place within the room.");
  cls.def(
      "to_dense",
      [](S const& s) {
        unsigned int const n = s.dim();
        py::array_t<T, py::array::f_style> a({n, n});
        T* out = a.mutable_data();
        T const* in = s.data();
        // Each packed entry is written to both (i, j) and (j, i); on the diagonal the two are the
        // same element.
        for (unsigned int j = 0; j < n; ++j)
          for (unsigned int i = 0; i <= j; ++i)
            out[i + j * std::size_t(n)] = out[j + i * std::size_t(n)] =
                in[ovra::detail::packed_entries(j) + i];
        return a;
      },
      "to_dense() -> numpy.ndarray: the full n x n matrix, copied.");
  cls.def_static(
      "_from_array",
      [](py::handle x) {
        py::array const a = py::module_::import("numpy").attr("asarray")(x);
        if (a.ndim() != 2 || a.shape(0) != a.shape(1))
          throw py::value_error("a Symmetric takes a square 2-D array");
        unsigned int const n = dimension_of(a.shape(0));
        // Checks the dtype the caller passed, so it must precede the forced cast below, which
        // converts without asking whether values are lost.
        check_kind<T>(a.dtype());
        // Fortran order makes the columns contiguous, as the index i + j * n in the copy loop
        // needs.
        auto const f = py::array_t<T, py::array::f_style | py::array::forcecast>::ensure(a);
        if (!f) throw py::error_already_set();
        S s(n);
        if (s.dim() != n) no_memory("no storage for the matrix");
        // The upper triangle, column by column: the packed layout's own order.
        T const* in = f.data();
        T* out = s.data();
        // The lower triangle is neither read nor compared. For n = 3 the loop reads positions 0,
        // 3, 4, 6, 7 and 8 of the square array.
        for (unsigned int j = 0; j < n; ++j)
          for (unsigned int i = 0; i <= j; ++i) *out++ = in[i + std::size_t(j) * n];
        return s;
      },
      py::arg("a"),
      "A new packed matrix holding the upper triangle of the square array a (see "
      "Symmetric.from_numpy).");
}

}  // namespace

void bind_symmetrics(py::module_& m) {
#define OVRA_PYTHON_BIND(T) bind_symmetric<T>(m);
  OVRA_ELEMENT_TYPES(OVRA_PYTHON_BIND)
#undef OVRA_PYTHON_BIND
}

}  // namespace ovra_python
