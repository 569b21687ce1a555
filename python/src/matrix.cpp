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
#include "ovra/detail/transpose.hpp"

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

// The rows × cols C-order elements at `c` (row i at c + i × cols) into the column-major
// block at `to` (column j at to + j × ld), through the library's cache-blocked transpose: a
// C-order block read as column-major is its transpose (cols × rows, columns `cols` apart).
// REQUIRES: the two do not overlap.
template <class T>
void columns_from_c_order(T const* c, unsigned int rows, unsigned int cols, T* to,
                          unsigned int ld) {
  ovra::detail::transpose(c, cols, to, ld, cols, rows);
}

// Appends the columns of the C-order array `c` (rows × k) in one growth, reserving as an
// append of a whole matrix does, and writes them straight from C order.
template <class T>
void append_c_block(ovra::dense2D<T>& a, py::array_t<T, py::array::c_style> c) {
  unsigned int const rows = count_of(c.shape(0), "rows");
  unsigned int const k = count_of(c.shape(1), "columns");
  if (!a.empty() && rows != a.rows()) refuse_rows("extend_columns", a.rows());
  if (k == 0 || rows == 0) return;
  unsigned int const c0 = a.empty() ? 0 : a.cols();
  check_reshape(a, rows, std::uint64_t(c0) + k, "extend_columns");
  if (a.push_back_overlaps(ovra::dense1D<T, 8>(rows * k, const_cast<T*>(c.data())))) {
    // The elements lie where they would be written (an array over this buffer's room).
    c = decltype(c)::ensure(c.attr("copy")());
  }
  if (a.empty()) {
    if (!a.resize(rows, k)) no_memory("no storage for the columns");
  } else {
    // The growth, with the library's own reservation: the first row of the block, a 1 × k
    // matrix (ld 1) over the C-order elements, appended as a matrix. The new columns'
    // other rows are then written from C order.
    ovra::dense2D<T> const first_row(1, k, 1, const_cast<T*>(c.data()));
    if (!a.push_back(first_row)) no_memory("no storage for the columns");
  }
  columns_from_c_order(c.data(), rows, k, a.data() + std::size_t(c0) * a.ld(), a.ld());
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
  cls.def(py::init([](py::handle rows, py::handle cols, py::object fill) {
            long long const r0 = integer_value(rows, "rows");
            long long const c0 = integer_value(cols, "cols");
            T const value = fill_of<T>(fill);
            unsigned int const r = count_of(r0, "rows");
            unsigned int const c = count_of(c0, "cols");
            check_shape(r, c);
            M a(r, c, value);
            if (a.empty() && r != 0 && c != 0) no_memory("no storage for the matrix");
            return a;
          }),
          py::arg("rows") = 0, py::arg("cols") = 0, py::arg("fill") = py::none(),
          "Matrix_(rows=0, cols=0, fill=None): rows x cols, all fill (0 by default).");
  cls.def_property_readonly(
      "shape", [](M const& a) { return py::make_tuple(a.rows(), a.cols()); }, "(rows, cols).");
  cls.def("__len__", &M::rows, "The number of rows, as for a 2-D NumPy array.");
  cls.def_property_readonly("ld", &M::ld,
                            "Leading dimension: elements from one column to the next.");
  cls.def_property_readonly("cols_capacity", &M::cols_capacity,
                            "Whole columns of the current ld the storage holds.");
  cls.def(
      "__getitem__",
      [](py::object self, py::handle key) -> py::object {
        if (!is_pair(key)) return package_function("_subscript")(self, key);
        M& a = self.cast<M&>();
        auto const ij = pair_value(key);
        unsigned int const i = within(ij.first, a.rows(), "row index");
        unsigned int const j = within(ij.second, a.cols(), "column index");
        return py::cast(a.data()[i + std::size_t(j) * a.ld()]);
      },
      py::arg("key"),
      "m[i, j]: element (i, j) (negative indices count from the end); any other subscript "
      "(m[i], m[:, j], m[1:3, 0:2], ...): what NumPy's indexing gives on numpy.asarray(m), a "
      "view on the storage for slices.");
  cls.def(
      "__setitem__",
      [](py::object self, py::handle key, py::handle x) {
        if (!is_pair(key)) {
          package_function("_assign")(self, key, x);
          return;
        }
        M& a = self.cast<M&>();
        auto const ij = pair_value(key);
        T const value = value_of<T>(x);
        unsigned int const i = within(ij.first, a.rows(), "row index");
        unsigned int const j = within(ij.second, a.cols(), "column index");
        a.data()[i + std::size_t(j) * a.ld()] = value;
      },
      py::arg("key"), py::arg("x"),
      "m[i, j] = x: sets element (i, j); m[1:3, :] = x and other subscripts write the "
      "selected elements in place.");
  cls.def(
      "sub_matrix",
      [](M& a, py::handle first_row, py::handle first_col, py::handle nrows, py::handle ncols) {
        long long const i0 = integer_value(first_row, "i0");
        long long const j0 = integer_value(first_col, "j0");
        long long const rows = integer_value(nrows, "rows");
        long long const cols = integer_value(ncols, "cols");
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
        // Any array-like other than an ndarray is taken whole first (a fresh array: its
        // `__array__` runs now, and the result is no export of this buffer).
        py::object const source = !py::isinstance<py::array>(x) && numpy_values(x)
                                      ? py::module_::import("numpy").attr("array")(x)
                                      : py::reinterpret_borrow<py::object>(x);
        if (py::isinstance<py::array>(source) &&
            py::reinterpret_borrow<py::array>(source).ndim() == 2) {
          py::array const block = py::reinterpret_borrow<py::array>(source);
          check_kind<T>(block.dtype());
          check_shape(block.shape(0), block.shape(1));
          if (py::array_t<T, py::array::c_style>::check_(block) &&
              !py::array_t<T, py::array::f_style>::check_(block)) {
            append_c_block(a, py::array_t<T, py::array::c_style>::ensure(block));
            return;
          }
          auto const f = F::ensure(block);
          if (!f) throw py::error_already_set();
          append_block(a, f);
          return;
        }
        // Columns one by one: every conversion runs before the matrix is read.
        std::vector<py::array_t<T, py::array::c_style>> columns;
        for (py::handle column : py::list(py::reinterpret_borrow<py::iterable>(source)))
          columns.push_back(elements_of<T>(column));
        if (!columns.empty()) append_columns(a, columns);
      },
      py::arg("a"),
      "extend_columns(a): appends the columns of a 2-D array, or every 1-D array or sequence "
      "of an iterable, with one growth.");
  cls.def(
      "resize",
      [](M& a, py::handle rows, py::handle cols, py::object fill) {
        long long const r0 = integer_value(rows, "rows");
        long long const c0 = integer_value(cols, "cols");
        T const value = fill_of<T>(fill);
        unsigned int const r = count_of(r0, "rows");
        unsigned int const c = count_of(c0, "cols");
        check_reshape(a, r, c, "resize");
        if (!a.resize(r, c, value)) no_memory("no storage for the new shape");
      },
      py::arg("rows"), py::arg("cols"), py::arg("fill") = py::none(),
      "resize(rows, cols, fill=None): new shape; the common block is kept, new elements are "
      "fill (default 0). In place within the room.");
  cls.def(
      "reserve_columns",
      [](M& a, py::handle columns, py::object rows) {
        long long const k = integer_value(columns, "n");
        long long const r = rows.is_none() ? 0 : integer_value(rows, "rows");
        unsigned int const n = count_of(k, "n");
        if (a.empty() && rows.is_none())
          throw py::value_error("reserve_columns on an empty matrix takes rows=");
        unsigned int const height = rows.is_none() ? a.rows() : count_of(r, "rows");
        if (!a.empty() && height != a.rows())
          throw py::value_error("reserve_columns keeps the rows of a matrix that has elements");
        check_shape(height, n);
        refuse_move_if_exported(buffer_key(a), !a.resizes_in_place(height, n), "reserve_columns");
        if (!a.reserve(height, n)) no_memory("no storage for the columns");
      },
      py::arg("n"), py::arg("rows") = py::none(),
      "reserve_columns(n, rows=None): room for n columns of rows values (the matrix's rows "
      "by default; an empty matrix takes the rows its columns will have), so that appends "
      "up to n columns are in place (allowed while arrays are alive).");
  cls.def_static(
      "_from_array",
      [](py::handle x) {
        // Python values as ovra takes them; array-likes keep NumPy's casting.
        py::object const values = numpy_values(x) ? py::module_::import("numpy").attr("asarray")(x)
                                                  : py::object(elements_of<T>(x));
        py::array const a = py::reinterpret_borrow<py::array>(values);
        if (a.ndim() != 2) throw py::value_error("a Matrix takes a 2-D array-like");
        check_shape(a.shape(0), a.shape(1));
        check_kind<T>(a.dtype());
        unsigned int const rows = static_cast<unsigned int>(a.shape(0));
        unsigned int const cols = static_cast<unsigned int>(a.shape(1));
        if (py::array_t<T, py::array::c_style>::check_(a) &&
            !py::array_t<T, py::array::f_style>::check_(a)) {
          M fresh(rows, cols);
          if (fresh.empty() && rows != 0 && cols != 0) no_memory("no storage for the matrix");
          columns_from_c_order(static_cast<T const*>(a.data()), rows, cols, fresh.data(),
                               fresh.ld());
          return fresh;
        }
        auto const f = F::ensure(a);
        if (!f) throw py::error_already_set();
        M const source(rows, cols, rows, const_cast<T*>(f.data()));
        M copy;
        if (!copy.copy(source)) no_memory("no storage for the matrix");
        return copy;
      },
      py::arg("a"), "A new matrix holding a copy of the 2-D array-like a (see Matrix).");
}

}  // namespace

void bind_matrices(py::module_& m) {
#define OVRA_PYTHON_BIND(T) bind_matrix<T>(m);
  OVRA_ELEMENT_TYPES(OVRA_PYTHON_BIND)
#undef OVRA_PYTHON_BIND
}

}  // namespace ovra_python
