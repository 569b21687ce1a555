// python/src/module.cpp — the compiled part of the `ovra` Python package.
//
// One Python class per container family and element type (`Vector_float64`,
// `Matrix_complex128`, ...; the package's `Vector`, `Matrix` and `Symmetric` choose among them
// by dtype). Each Python object holds one ovra handle, so views made from it share its
// buffer exactly as the C++ handles do.
//
// Zero copy: the classes answer the buffer protocol with the handle's own storage. Each
// export is owned by a record (the Py_buffer's `obj`) that holds its own count on the
// buffer, so an array stays valid after every Python object of the container is gone.
//
// Nothing dangles: growth of a `dense1D` or `symmetric_full` replaces the storage that every
// handle of the buffer reads, and a matrix that moves to a new buffer leaves its arrays on
// the old one. So the binding counts live exports per buffer object (the `vector_num`) and
// refuses, with BufferError, every operation that would move or free the storage of a
// buffer with a live export, whichever handle it comes through. The C++ contract is not
// changed: the checks are all here, before the library is called.
//
// Errors: MemoryError when the library reports that storage could not be had (the
// container is then as before the call), IndexError for indices and view bounds,
// ValueError for a wrong shape or an element kind that would lose information.
#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <complex>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>

#include "ovra/dense1D.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/detail/instantiations.hpp"
#include "ovra/symmetric.hpp"

namespace py = pybind11;

namespace {

// ---------------------------------------------------------------------------------------
// Element types

template <class T>
struct element;
template <>
struct element<double> {
  static constexpr char const* name = "float64";
  static constexpr char const* format = "d";
};
template <>
struct element<float> {
  static constexpr char const* name = "float32";
  static constexpr char const* format = "f";
};
template <>
struct element<int> {
  static constexpr char const* name = "int32";
  static constexpr char const* format = "i";
};
template <>
struct element<unsigned int> {
  static constexpr char const* name = "uint32";
  static constexpr char const* format = "I";
};
template <>
struct element<std::complex<double>> {
  static constexpr char const* name = "complex128";
  static constexpr char const* format = "Zd";
};

// The rank of a NumPy kind in the order bool < integer < real < complex; -1 for kinds that
// hold no numbers. A conversion may climb the order but never descend it, so no fraction
// and no imaginary part is dropped without the caller's say.
int kind_rank(char kind) {
  switch (kind) {
    case 'b':
      return 0;
    case 'i':
    case 'u':
      return 1;
    case 'f':
      return 2;
    case 'c':
      return 3;
    default:
      return -1;
  }
}

template <class T>
[[noreturn]] void refuse_kind(py::dtype const& from) {
  throw py::value_error("cannot store " + py::str(py::handle(from)).cast<std::string>() +
                        " elements as " + element<T>::name);
}

// Refuses elements of dtype `from` that would lose their kind as T.
template <class T>
void check_kind(py::dtype const& from) {
  int const rank = kind_rank(from.kind());
  if (rank < 0 || rank > kind_rank(py::dtype::of<T>().kind())) refuse_kind<T>(from);
}

// One value as T: the caster's own checks (no float into an integer type, no value out of
// the type's range, no complex into a real type), refusals as ValueError. NumPy scalars
// answer the kind rule of their dtype (a complex128 scalar would otherwise convert to a
// real by dropping its imaginary part).
template <class T>
T value_of(py::handle x) {
  if (py::hasattr(x, "dtype")) check_kind<T>(py::dtype::from_args(x.attr("dtype")));
  py::detail::make_caster<T> caster;
  if (!caster.load(x, true))
    throw py::value_error("cannot store " + std::string(py::repr(x)) + " as " + element<T>::name);
  return py::detail::cast_op<T>(caster);
}

// The numbers of `x` as a contiguous array of T. An array of exactly T that is already
// contiguous is used as it is; anything else is converted into a fresh array (so that the
// result never is an export of an ovra buffer the caller is about to grow).
template <class T>
py::array_t<T, py::array::c_style> elements_of(py::handle x) {
  using result = py::array_t<T, py::array::c_style>;
  if (result::check_(x)) return py::reinterpret_borrow<result>(x);
  py::module_ const numpy = py::module_::import("numpy");
  py::object source = py::reinterpret_borrow<py::object>(x);
  if (!py::isinstance<py::array>(x) && !PySequence_Check(x.ptr()) && !PyObject_CheckBuffer(x.ptr()))
    source = py::list(py::reinterpret_borrow<py::iterable>(x));  // e.g. a generator
  py::array const a = numpy.attr("array")(source);
  check_kind<T>(a.dtype());
  return py::reinterpret_steal<result>(
      numpy.attr("ascontiguousarray")(a, py::dtype::of<T>()).release());
}

// ---------------------------------------------------------------------------------------
// Indices and sizes

// A Python index into `n` positions, negative ones counted from the end.
unsigned int index_of(py::handle h, unsigned int n, char const* what) {
  if (!PyIndex_Check(h.ptr())) throw py::index_error(std::string(what) + " must be an integer");
  py::object const index = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  long long i = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (i < 0) i += n;
  if (overflow != 0 || i < 0 || i >= static_cast<long long>(n))
    throw py::index_error(std::string(what) + " out of range");
  return static_cast<unsigned int>(i);
}

// The pair (i, j) of a matrix subscript.
std::pair<unsigned int, unsigned int> pair_of(py::handle key, unsigned int rows,
                                              unsigned int cols) {
  if (!py::isinstance<py::tuple>(key) || py::len(key) != 2)
    throw py::index_error("a matrix is indexed by a pair m[i, j]");
  py::tuple const ij = py::reinterpret_borrow<py::tuple>(key);
  return {index_of(ij[0], rows, "row index"), index_of(ij[1], cols, "column index")};
}

[[noreturn]] void no_memory(char const* what) {
  PyErr_SetString(PyExc_MemoryError, what);
  throw py::error_already_set();
}

// A size or count: negative is a ValueError; beyond ovra's 32-bit counts the storage
// cannot be had.
unsigned int count_of(long long n, char const* what) {
  if (n < 0) throw py::value_error(std::string(what) + " must not be negative");
  if (n > 0xFFFFFFFFll) no_memory("more elements than ovra's 32-bit counts hold");
  return static_cast<unsigned int>(n);
}

// A view bound: start and length must lie within `n`.
void check_window(long long start, long long length, unsigned int n, char const* what) {
  if (start < 0 || length < 0 || start > static_cast<long long>(n) ||
      length > static_cast<long long>(n) - start)
    throw py::index_error(std::string(what) + " outside the container");
}

// ---------------------------------------------------------------------------------------
// Buffer identity and the export table

// The buffer object a handle counts: the key under which its exports are counted. The
// member is protected for the classes built on `dense1D`; the binding is one of them.
template <class T>
struct buffer_of : ovra::dense1D<T, 8> {
  static ovra::vector_num<T, 8>* of(ovra::dense1D<T, 8> const& v) {
    auto const rep = &buffer_of::__rep;
    return (v.*rep)().ptr();
  }
};

// Live exports per buffer object. Touched only with the GIL held. Never destroyed: export
// records may end during interpreter shutdown.
std::unordered_map<void const*, Py_ssize_t>& export_table() {
  static auto* table = new std::unordered_map<void const*, Py_ssize_t>();
  return *table;
}

Py_ssize_t exports_of(void const* buffer) {
  auto const& table = export_table();
  if (table.empty()) return 0;
  auto const it = table.find(buffer);
  return it == table.end() ? 0 : it->second;
}

// Refuses an operation that would move or free the storage of `buffer`.
void refuse_if_exported(void const* buffer, char const* what) {
  if (exports_of(buffer) != 0)
    throw py::buffer_error(std::string(what) +
                           ": an array or memoryview of this storage is alive (release it first)");
}

// The owner of one export: a count on the buffer, the key, and the shape and strides the
// Py_buffer points to. Lives exactly as long as the export.
template <class T>
struct export_record {
  explicit export_record(ovra::dense1D<T, 8> const& v) : keep(v), key(buffer_of<T>::of(v)) {
    ++export_table()[key];
  }
  ~export_record() {
    auto& table = export_table();
    auto const it = table.find(key);
    if (--it->second == 0) table.erase(it);
  }
  export_record(export_record const&) = delete;
  export_record& operator=(export_record const&) = delete;

  ovra::dense1D<T, 8> keep;
  void const* key;
  Py_ssize_t shape[2] = {0, 0};
  Py_ssize_t strides[2] = {0, 0};
};

// Where an empty export points: never read, but not null (NumPy takes a null data pointer
// for "allocate").
alignas(16) unsigned char empty_storage[16];

// Fills `view` for `record` over `data` with `ndim` dimensions, honouring the consumer's
// flags, and hands the record to the view. Returns 0, or -1 with a BufferError set.
template <class T>
int fill_view(Py_buffer* view, int flags, std::unique_ptr<export_record<T>> record, T* data,
              int ndim) {
  Py_ssize_t count = 1;
  for (int d = 0; d < ndim; ++d) count *= record->shape[d];
  view->buf = count == 0 || data == nullptr ? static_cast<void*>(empty_storage) : data;
  view->len = count * static_cast<Py_ssize_t>(sizeof(T));
  view->itemsize = sizeof(T);
  view->readonly = 0;
  view->ndim = ndim;
  view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(element<T>::format) : nullptr;
  view->shape = record->shape;
  view->strides = record->strides;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  char const* refusal = nullptr;
  if ((flags & PyBUF_C_CONTIGUOUS) == PyBUF_C_CONTIGUOUS && !PyBuffer_IsContiguous(view, 'C'))
    refusal = "not C-contiguous";
  else if ((flags & PyBUF_F_CONTIGUOUS) == PyBUF_F_CONTIGUOUS && !PyBuffer_IsContiguous(view, 'F'))
    refusal = "not Fortran-contiguous";
  else if ((flags & PyBUF_ANY_CONTIGUOUS) == PyBUF_ANY_CONTIGUOUS &&
           !PyBuffer_IsContiguous(view, 'A'))
    refusal = "not contiguous";
  else if ((flags & PyBUF_STRIDES) != PyBUF_STRIDES && !PyBuffer_IsContiguous(view, 'C'))
    refusal = "not C-contiguous, and the consumer takes no strides";
  if (refusal) {
    PyErr_Format(PyExc_BufferError, "ovra storage is %s", refusal);
    view->obj = nullptr;
    return -1;
  }
  if ((flags & PyBUF_STRIDES) != PyBUF_STRIDES) view->strides = nullptr;
  if ((flags & PyBUF_ND) != PyBUF_ND) {
    view->shape = nullptr;
    view->ndim = 1;
  }
  py::capsule owner(record.get(), [](void* p) { delete static_cast<export_record<T>*>(p); });
  record.release();
  view->obj = owner.release().ptr();
  return 0;
}

// What each Python class exports, and the buffer its growth would touch.
template <class H>
struct exporter;

template <class T>
struct exporter<ovra::dense1D<T, 8>> {
  static ovra::dense1D<T, 8> const& vector(ovra::dense1D<T, 8> const& v) { return v; }
  static int fill(ovra::dense1D<T, 8>& v, Py_buffer* view, int flags) {
    auto record = std::make_unique<export_record<T>>(v);
    record->shape[0] = v.size();
    record->strides[0] = sizeof(T);
    return fill_view(view, flags, std::move(record), v.data(), 1);
  }
};

template <class T>
struct exporter<ovra::dense2D<T>> {
  static ovra::dense1D<T, 8> vector(ovra::dense2D<T> const& m) { return m.as_vector(); }
  static int fill(ovra::dense2D<T>& m, Py_buffer* view, int flags) {
    auto record = std::make_unique<export_record<T>>(m.as_vector());
    record->shape[0] = m.rows();
    record->shape[1] = m.cols();
    record->strides[0] = sizeof(T);
    record->strides[1] = static_cast<Py_ssize_t>(m.ld()) * static_cast<Py_ssize_t>(sizeof(T));
    return fill_view(view, flags, std::move(record), m.data(), 2);
  }
};

template <class T>
struct exporter<ovra::symmetric_full<T>> {
  static ovra::dense1D<T, 8> vector(ovra::symmetric_full<T> const& s) { return s.as_vector(); }
  static int fill(ovra::symmetric_full<T>& s, Py_buffer* view, int flags) {
    auto record = std::make_unique<export_record<T>>(s.as_vector());
    record->shape[0] = s.entries();
    record->strides[0] = sizeof(T);
    return fill_view(view, flags, std::move(record), s.data(), 1);
  }
};

// The buffer object under a handle of any family.
template <class H>
void const* buffer_key(H const& h) {
  return buffer_of<typename H::value_type>::of(exporter<H>::vector(h));
}

template <class H>
int get_buffer(PyObject* self, Py_buffer* view, int flags) {
  try {
    return exporter<H>::fill(py::handle(self).cast<H&>(), view, flags);
  } catch (py::error_already_set& e) {
    e.restore();
  } catch (py::builtin_exception& e) {
    e.set_error();
  } catch (std::bad_alloc&) {
    PyErr_NoMemory();
  } catch (std::exception& e) {
    PyErr_SetString(PyExc_BufferError, e.what());
  }
  view->obj = nullptr;
  return -1;
}

// Installs the export above as the class's buffer protocol: the view's owner is the export
// record, not the Python object, so the view needs no release call from the class.
template <class H, class C>
void export_storage(C& cls) {
  auto* type = reinterpret_cast<PyHeapTypeObject*>(cls.ptr());
  type->as_buffer.bf_getbuffer = &get_buffer<H>;
  type->as_buffer.bf_releasebuffer = nullptr;
}

// Members every class has: dtype, owner count, deep copy, export count.
template <class H, class C>
void common_members(C& cls) {
  using T = typename H::value_type;
  cls.def_property_readonly(
      "dtype", [](H const&) { return py::dtype::of<T>(); }, "The NumPy dtype of the elements.");
  cls.def_property_readonly(
      "_owners",
      [](H const& h) {
        auto const* buffer = buffer_of<T>::of(exporter<H>::vector(h));
        return buffer ? buffer->use_count() : 0;
      },
      "Owner count of the underlying buffer (handles and live exports), for tests.");
  cls.def_property_readonly(
      "_exports", [](H const& h) { return exports_of(buffer_key(h)); },
      "Live arrays and memoryviews over the underlying buffer, for tests.");
  cls.def(
      "copy",
      [](H const& h) {
        H fresh;
        if (!fresh.copy(h)) no_memory("no storage for the copy");
        return fresh;
      },
      "A deep copy on storage of its own.");
}

// Matrices are indexed by pairs: without this, Python's fallback iteration through
// `__getitem__(0)` would end at once and `list(m)` would silently be empty.
template <class C>
void not_iterable(C& cls) {
  cls.attr("__iter__") = py::none();
}

// ---------------------------------------------------------------------------------------
// Vector

template <class T>
void bind_vector(py::module_& m) {
  using V = ovra::dense1D<T, 8>;
  std::string const name = std::string("Vector_") + element<T>::name;
  py::class_<V> cls(m, name.c_str(), py::buffer_protocol(),
                    "Dynamic vector on shared ovra storage (see the package's Vector).");
  export_storage<V>(cls);
  common_members<V>(cls);
  cls.def(py::init([](long long n, py::object fill) {
            unsigned int const size = count_of(n, "n");
            V v(size, fill.is_none() ? T() : value_of<T>(fill));
            if (v.size() != size) no_memory("no storage for the vector");
            return v;
          }),
          py::arg("n") = 0, py::arg("fill") = py::none());
  cls.def("__len__", &V::size);
  cls.def("__getitem__",
          [](V& v, py::handle i) { return v.data()[index_of(i, v.size(), "index")]; });
  cls.def("__setitem__", [](V& v, py::handle i, py::handle x) {
    v.data()[index_of(i, v.size(), "index")] = value_of<T>(x);
  });
  cls.def(
      "append",
      [](V& v, py::handle x) {
        T const value = value_of<T>(x);
        refuse_if_exported(buffer_key(v), "append");
        if (!v.push_back(value)) no_memory("no storage for the append");
      },
      py::arg("x"));
  cls.def(
      "extend",
      [](V& v, py::handle values) {
        auto const a = elements_of<T>(values);
        refuse_if_exported(buffer_key(v), "extend");
        if (a.size() == 0) return;
        unsigned int const n = count_of(a.size(), "length");
        if (static_cast<std::uint64_t>(v.size()) + n > 0xFFFFFFFFu)
          no_memory("more elements than ovra's 32-bit counts hold");
        V const source(n, const_cast<T*>(a.data()));
        if (!v.push_back(source)) no_memory("no storage for the extension");
      },
      py::arg("values"));
  cls.def(
      "sub_vector",
      [](V& v, long long start, long long n) {
        check_window(start, n, v.size(), "sub_vector");
        return v.sub_vector(static_cast<unsigned int>(start), static_cast<unsigned int>(n));
      },
      py::arg("start"), py::arg("n"), "A view of n elements from start, on the same storage.");
  cls.def("__repr__", [](V const& v) {
    return "ovra.Vector(n=" + std::to_string(v.size()) + ", dtype=" + element<T>::name + ")";
  });
}

// ---------------------------------------------------------------------------------------
// Matrix

// Whether resizing `m` to rows × cols stays in its storage (the library's in-place rule:
// rows within the leading dimension, the columns within the room; an empty matrix takes
// ld = rows).
template <class T>
bool resizes_in_place(ovra::dense2D<T> const& m, unsigned int rows, unsigned int cols) {
  if (rows == 0 || cols == 0) return true;
  bool const was_empty = m.empty();
  if (!was_empty && rows > m.ld()) return false;
  std::uint64_t const ld = was_empty ? rows : m.ld();
  return ld * cols <= m.capacity();
}

template <class T>
void bind_matrix(py::module_& m) {
  using M = ovra::dense2D<T>;
  std::string const name = std::string("Matrix_") + element<T>::name;
  py::class_<M> cls(m, name.c_str(), py::buffer_protocol(),
                    "Column-major matrix on shared ovra storage (see the package's Matrix).");
  export_storage<M>(cls);
  common_members<M>(cls);
  cls.def(py::init([](long long rows, long long cols, py::object fill) {
            unsigned int const r = count_of(rows, "rows");
            unsigned int const c = count_of(cols, "cols");
            M a(r, c, fill.is_none() ? T() : value_of<T>(fill));
            if (a.empty() && r != 0 && c != 0) no_memory("no storage for the matrix");
            return a;
          }),
          py::arg("rows") = 0, py::arg("cols") = 0, py::arg("fill") = py::none());
  cls.def_property_readonly("shape", [](M const& a) { return py::make_tuple(a.rows(), a.cols()); });
  not_iterable(cls);
  cls.def_property_readonly("ld", &M::ld,
                            "Leading dimension: elements from one column to the next.");
  cls.def_property_readonly("cols_capacity", &M::cols_capacity,
                            "Whole columns of the current ld the storage holds.");
  cls.def("__getitem__", [](M& a, py::handle key) {
    auto const ij = pair_of(key, a.rows(), a.cols());
    return a.data()[ij.first + ij.second * a.ld()];
  });
  cls.def("__setitem__", [](M& a, py::handle key, py::handle x) {
    auto const ij = pair_of(key, a.rows(), a.cols());
    a.data()[ij.first + ij.second * a.ld()] = value_of<T>(x);
  });
  cls.def(
      "sub_matrix",
      [](M& a, long long i0, long long j0, long long rows, long long cols) {
        check_window(i0, rows, a.rows(), "sub_matrix rows");
        check_window(j0, cols, a.cols(), "sub_matrix columns");
        return a.sub_matrix(static_cast<unsigned int>(i0), static_cast<unsigned int>(j0),
                            static_cast<unsigned int>(rows), static_cast<unsigned int>(cols));
      },
      py::arg("i0"), py::arg("j0"), py::arg("rows"), py::arg("cols"),
      "A view of the block from (i0, j0), on the same storage and with the same ld.");
  cls.def(
      "append_column",
      [](M& a, py::handle x) {
        auto const column = elements_of<T>(x);
        bool const shaped = column.ndim() == 1 || (column.ndim() == 2 && column.shape(1) == 1);
        if (!shaped || (!a.empty() && column.shape(0) != static_cast<Py_ssize_t>(a.rows())))
          throw py::value_error("append_column takes " + std::to_string(a.rows()) +
                                " values in one column");
        refuse_if_exported(buffer_key(a), "append_column");
        unsigned int const n = count_of(column.shape(0), "rows");
        ovra::dense1D<T, 8> const source(n, const_cast<T*>(column.data()));
        if (!a.push_back(source)) no_memory("no storage for the column");
      },
      py::arg("x"), "Appends one column of rows values (amortised: spare columns are reserved).");
  cls.def(
      "resize",
      [](M& a, long long rows, long long cols, py::object fill) {
        unsigned int const r = count_of(rows, "rows");
        unsigned int const c = count_of(cols, "cols");
        T const value = fill.is_none() ? T() : value_of<T>(fill);
        if (!resizes_in_place(a, r, c)) refuse_if_exported(buffer_key(a), "resize beyond the room");
        if (!a.resize(r, c, value)) no_memory("no storage for the new shape");
      },
      py::arg("rows"), py::arg("cols"), py::arg("fill") = py::none(),
      "New shape; the common block is kept, new elements are fill (default 0).");
  cls.def_static(
      "_from_array",
      [](py::handle x) {
        py::array const a = py::reinterpret_borrow<py::array>(x);
        if (a.ndim() != 2) throw py::value_error("from_numpy takes a 2-D array");
        check_kind<T>(a.dtype());
        auto const f = py::array_t<T, py::array::f_style | py::array::forcecast>::ensure(a);
        if (!f) throw py::error_already_set();
        unsigned int const rows = count_of(f.shape(0), "rows");
        unsigned int const cols = count_of(f.shape(1), "cols");
        M const source(rows, cols, rows, const_cast<T*>(f.data()));
        M copy;
        if (!copy.copy(source)) no_memory("no storage for the matrix");
        return copy;
      },
      py::arg("a"));
  cls.def("__repr__", [](M const& a) {
    return "ovra.Matrix(rows=" + std::to_string(a.rows()) + ", cols=" + std::to_string(a.cols()) +
           ", ld=" + std::to_string(a.ld()) + ", dtype=" + element<T>::name + ")";
  });
}

// ---------------------------------------------------------------------------------------
// Symmetric

template <class T>
void bind_symmetric(py::module_& m) {
  using S = ovra::symmetric_full<T>;
  std::string const name = std::string("Symmetric_") + element<T>::name;
  py::class_<S> cls(
      m, name.c_str(), py::buffer_protocol(),
      "Packed symmetric matrix on shared ovra storage (see the package's Symmetric).");
  export_storage<S>(cls);
  common_members<S>(cls);
  cls.def(py::init([](long long n, py::object fill) {
            unsigned int const dim = count_of(n, "n");
            S s(dim, fill.is_none() ? T() : value_of<T>(fill));
            if (s.dim() != dim) no_memory("no storage for the matrix");
            return s;
          }),
          py::arg("n") = 0, py::arg("fill") = py::none());
  cls.def_property_readonly("n", &S::dim, "The dimension.");
  cls.def_property_readonly("shape", [](S const& s) { return py::make_tuple(s.dim(), s.dim()); });
  not_iterable(cls);
  auto const entry = [](S& s, py::handle key) -> T& {
    auto ij = pair_of(key, s.dim(), s.dim());
    if (ij.first > ij.second) std::swap(ij.first, ij.second);
    return s.data()[ovra::detail::packed_entries(ij.second) + ij.first];
  };
  cls.def("__getitem__", [entry](S& s, py::handle key) { return entry(s, key); });
  cls.def("__setitem__",
          [entry](S& s, py::handle key, py::handle x) { entry(s, key) = value_of<T>(x); });
  cls.def(
      "sub_matrix",
      [](S& s, long long n) {
        check_window(0, n, s.dim(), "sub_matrix");
        return s.sub_matrix(static_cast<unsigned int>(n));
      },
      py::arg("n"), "The leading n×n block, on the same storage.");
  cls.def(
      "resize",
      [](S& s, long long n, py::object fill) {
        unsigned int const dim = count_of(n, "n");
        T const value = fill.is_none() ? T() : value_of<T>(fill);
        if (!ovra::detail::packed_dim_fits(dim)) no_memory("dimension beyond 65535");
        if (ovra::detail::packed_entries(dim) > s.as_vector().capacity())
          refuse_if_exported(buffer_key(s), "resize beyond the room");
        unsigned int const old = s.dim();
        if (!s.resize(dim, value)) {
          // A refused growth leaves the entry count at the room; back to the old dimension,
          // which is in place.
          static_cast<void>(s.resize(old));
          no_memory("no storage for the new dimension");
        }
      },
      py::arg("n"), py::arg("fill") = py::none(),
      "New dimension; entries keep their places, new ones are fill (default 0).");
  cls.def(
      "to_dense",
      [](S const& s) {
        unsigned int const n = s.dim();
        py::array_t<T, py::array::f_style> a({n, n});
        T* out = a.mutable_data();
        T const* in = s.data();
        for (unsigned int j = 0; j < n; ++j)
          for (unsigned int i = 0; i <= j; ++i)
            out[i + j * std::size_t(n)] = out[j + i * std::size_t(n)] =
                in[ovra::detail::packed_entries(j) + i];
        return a;
      },
      "A full n×n NumPy array, copied.");
  cls.def("__repr__", [](S const& s) {
    return "ovra.Symmetric(n=" + std::to_string(s.dim()) + ", dtype=" + element<T>::name + ")";
  });
}

template <class T>
void bind_all(py::module_& m) {
  bind_vector<T>(m);
  bind_matrix<T>(m);
  bind_symmetric<T>(m);
}

}  // namespace

PYBIND11_MODULE(_ovra, m) {
  m.doc() = "ovra containers for Python: zero-copy NumPy arrays over shared ovra storage.";
  // Every element type of the published set.
#define OVRA_PYTHON_BIND(T) bind_all<T>(m);
  OVRA_ELEMENT_TYPES(OVRA_PYTHON_BIND)
#undef OVRA_PYTHON_BIND
  m.def(
      "_live_exports",
      [] {
        Py_ssize_t total = 0;
        for (auto const& entry : export_table()) total += entry.second;
        return total;
      },
      "Live exports over all ovra buffers, for tests.");
}
