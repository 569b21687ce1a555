// python/src/matrix.cpp — `Matrix_<dtype>`: a `dense2D<T>` for Python.
//
// A matrix that moves to a new buffer leaves its arrays on the old one, where they would
// silently stop sharing with it; so a resize or append that the library would not do in
// place (`dense2D::resizes_in_place`) is refused while an export of the buffer is alive.
// Shapes within the room, and every shrink, proceed.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "binding.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/detail/instantiations.hpp"

namespace ovra_python {

template <class T>
struct exporter<ovra::dense2D<T>> {
  static ovra::dense1D<T, 8> vector(ovra::dense2D<T> const& m) { return m.as_vector(); }
  static int fill(ovra::dense2D<T>& m, Py_buffer* view, int flags) {
    auto record = std::make_unique<export_record<T>>(m.as_vector());
    record->shape[0] = m.rows();
    record->shape[1] = m.cols();
    record->strides[0] = sizeof(T);
    record->strides[1] = static_cast<Py_ssize_t>(m.ld()) * static_cast<Py_ssize_t>(sizeof(T));
    return export_view(view, flags, std::move(record), m.data(), 2);
  }
};

namespace {

// Refuses giving `a` the shape rows × cols: beyond 32-bit counts always, and while an export
// of the buffer is alive when the library would move the matrix to a new buffer. (An empty
// matrix may move although the shape fits, to reserve spare columns: its own exports cover
// no element, and the buffer it leaves keeps its storage.) REQUIRES: all Python code has run.
template <class T>
void check_reshape(ovra::dense2D<T> const& a, std::uint64_t rows, std::uint64_t cols,
                   char const* what) {
  check_shape(rows, cols);
  count_of(static_cast<long long>(cols), "columns");
  refuse_move_if_exported(
      buffer_key(a),
      !a.resizes_in_place(static_cast<unsigned int>(rows), static_cast<unsigned int>(cols)), what);
}

// The rows of a column array (1-D, or 2-D of one column); ValueError otherwise.
template <class A>
Py_ssize_t column_rows(A const& column, char const* what) {
  if (column.ndim() == 1 || (column.ndim() == 2 && column.shape(1) == 1)) return column.shape(0);
  throw py::value_error(std::string(what) + " takes columns: 1-D arrays or sequences");
}

[[noreturn]] void refuse_rows(char const* what, unsigned int rows) {
  throw py::value_error(std::string(what) + " takes columns of " + std::to_string(rows) +
                        " values, the matrix's rows");
}

// Appends the columns of the F-ordered array `f` (rows × k) in one growth.
template <class T>
void append_block(ovra::dense2D<T>& a,
                  py::array_t<T, py::array::f_style | py::array::forcecast> f) {
  unsigned int const rows = count_of(f.shape(0), "rows");
  unsigned int const k = count_of(f.shape(1), "columns");
  if (!a.empty() && rows != a.rows()) refuse_rows("extend_columns", a.rows());
  if (k == 0) return;
  check_reshape(a, rows, std::uint64_t(a.cols()) + k, "extend_columns");
  ovra::dense2D<T> source(rows, k, rows, const_cast<T*>(f.data()));
  if (a.push_back_overlaps(source)) {
    // The columns lie where they would be written (an array over this buffer's room):
    // read them into a block of their own first.
    f = decltype(f)::ensure(f.attr("copy")("F"));
    source = ovra::dense2D<T>(rows, k, rows, const_cast<T*>(f.data()));
  }
  if (!a.push_back(source)) no_memory("no storage for the columns");
}

// Appends the converted columns in one growth: one resize, then a copy per column.
template <class T>
void append_columns(ovra::dense2D<T>& a,
                    std::vector<py::array_t<T, py::array::c_style>> const& columns) {
  unsigned int const rows = count_of(column_rows(columns.front(), "extend_columns"), "rows");
  for (auto const& column : columns)
    if (column_rows(column, "extend_columns") != static_cast<Py_ssize_t>(rows))
      throw py::value_error("extend_columns takes columns of one length");
  if (!a.empty() && rows != a.rows()) refuse_rows("extend_columns", a.rows());
  unsigned int const c0 = a.empty() ? 0 : a.cols();
  std::uint64_t const cols = std::uint64_t(c0) + columns.size();
  check_reshape(a, rows, cols, "extend_columns");
  if (!a.resize(rows, static_cast<unsigned int>(cols))) no_memory("no storage for the columns");
  if (a.empty()) return;
  for (std::size_t j = 0; j < columns.size(); ++j)
    std::memmove(a.data() + (c0 + j) * a.ld(), columns[j].data(), std::size_t(rows) * sizeof(T));
}

template <class T>
void bind_matrix(py::module_& m) {
  using M = ovra::dense2D<T>;
  using F = py::array_t<T, py::array::f_style | py::array::forcecast>;
  std::string const name = std::string("Matrix_") + element<T>::name;
  py::class_<M> cls(m, name.c_str(), py::buffer_protocol(),
                    "Column-major matrix on shared ovra storage (see the package's Matrix).");
  export_storage<M>(cls);
  common_members<M>(cls);
  cls.def(py::init([](long long rows, long long cols, py::object fill) {
            T const value = fill_of<T>(fill);
            unsigned int const r = count_of(rows, "rows");
            unsigned int const c = count_of(cols, "cols");
            check_shape(r, c);
            M a(r, c, value);
            if (a.empty() && r != 0 && c != 0) no_memory("no storage for the matrix");
            return a;
          }),
          py::arg("rows") = 0, py::arg("cols") = 0, py::arg("fill") = py::none(),
          "Matrix_(rows=0, cols=0, fill=None): rows x cols, all fill (0 by default).");
  cls.def_property_readonly(
      "shape", [](M const& a) { return py::make_tuple(a.rows(), a.cols()); }, "(rows, cols).");
  not_iterable(cls);
  cls.def_property_readonly("ld", &M::ld,
                            "Leading dimension: elements from one column to the next.");
  cls.def_property_readonly("cols_capacity", &M::cols_capacity,
                            "Whole columns of the current ld the storage holds.");
  cls.def(
      "__getitem__",
      [](M& a, py::handle key) {
        auto const ij = pair_value(key);
        unsigned int const i = within(ij.first, a.rows(), "row index");
        unsigned int const j = within(ij.second, a.cols(), "column index");
        return a.data()[i + std::size_t(j) * a.ld()];
      },
      py::arg("key"), "m[i, j]: element (i, j); negative indices count from the end.");
  cls.def(
      "__setitem__",
      [](M& a, py::handle key, py::handle x) {
        auto const ij = pair_value(key);
        T const value = value_of<T>(x);
        unsigned int const i = within(ij.first, a.rows(), "row index");
        unsigned int const j = within(ij.second, a.cols(), "column index");
        a.data()[i + std::size_t(j) * a.ld()] = value;
      },
      py::arg("key"), py::arg("x"), "m[i, j] = x: sets element (i, j).");
  cls.def(
      "sub_matrix",
      [](M& a, long long i0, long long j0, long long rows, long long cols) {
        check_window(i0, rows, a.rows(), "sub_matrix rows");
        check_window(j0, cols, a.cols(), "sub_matrix columns");
        return a.sub_matrix(static_cast<unsigned int>(i0), static_cast<unsigned int>(j0),
                            static_cast<unsigned int>(rows), static_cast<unsigned int>(cols));
      },
      py::arg("i0"), py::arg("j0"), py::arg("rows"), py::arg("cols"),
      "sub_matrix(i0, j0, rows, cols): the block from (i0, j0), on the same storage and "
      "with the same ld.");
  cls.def(
      "append_column",
      [](M& a, py::handle x) {
        auto const column = elements_of<T>(x);
        unsigned int const n = count_of(column_rows(column, "append_column"), "rows");
        if (!a.empty() && n != a.rows()) refuse_rows("append_column", a.rows());
        check_reshape(a, n, std::uint64_t(a.cols()) + 1, "append_column");
        ovra::dense1D<T, 8> const source(n, const_cast<T*>(column.data()));
        if (!a.push_back(source)) no_memory("no storage for the column");
      },
      py::arg("x"),
      "append_column(x): appends one column of rows values (amortised: spare columns are "
      "reserved).");
  cls.def(
      "extend_columns",
      [](M& a, py::handle x) {
        if (py::isinstance<py::array>(x) && py::reinterpret_borrow<py::array>(x).ndim() == 2) {
          py::array const block = py::reinterpret_borrow<py::array>(x);
          check_kind<T>(block.dtype());
          check_shape(block.shape(0), block.shape(1));
          auto const f = F::ensure(block);
          if (!f) throw py::error_already_set();
          append_block(a, f);
          return;
        }
        // Columns one by one: every conversion runs before the matrix is read.
        std::vector<py::array_t<T, py::array::c_style>> columns;
        for (py::handle column : py::list(py::reinterpret_borrow<py::iterable>(x)))
          columns.push_back(elements_of<T>(column));
        if (!columns.empty()) append_columns(a, columns);
      },
      py::arg("a"),
      "extend_columns(a): appends the columns of a 2-D array, or every 1-D array or sequence "
      "of an iterable, with one growth.");
  cls.def(
      "resize",
      [](M& a, long long rows, long long cols, py::object fill) {
        T const value = fill_of<T>(fill);
        unsigned int const r = count_of(rows, "rows");
        unsigned int const c = count_of(cols, "cols");
        check_reshape(a, r, c, "resize");
        if (!a.resize(r, c, value)) no_memory("no storage for the new shape");
      },
      py::arg("rows"), py::arg("cols"), py::arg("fill") = py::none(),
      "resize(rows, cols, fill=None): new shape; the common block is kept, new elements are "
      "fill (default 0). In place within the room.");
  cls.def_static(
      "_from_array",
      [](py::handle x) {
        py::array const a = py::reinterpret_borrow<py::array>(x);
        if (a.ndim() != 2) throw py::value_error("from_numpy takes a 2-D array");
        check_shape(a.shape(0), a.shape(1));
        check_kind<T>(a.dtype());
        auto const f = F::ensure(a);
        if (!f) throw py::error_already_set();
        unsigned int const rows = static_cast<unsigned int>(f.shape(0));
        unsigned int const cols = static_cast<unsigned int>(f.shape(1));
        M const source(rows, cols, rows, const_cast<T*>(f.data()));
        M copy;
        if (!copy.copy(source)) no_memory("no storage for the matrix");
        return copy;
      },
      py::arg("a"), "A new matrix holding a copy of the 2-D array a (see Matrix.from_numpy).");
}

}  // namespace

void bind_matrices(py::module_& m) {
#define OVRA_PYTHON_BIND(T) bind_matrix<T>(m);
  OVRA_ELEMENT_TYPES(OVRA_PYTHON_BIND)
#undef OVRA_PYTHON_BIND
}

}  // namespace ovra_python
