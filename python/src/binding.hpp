// python/src/binding.hpp — what the three family files of the `_ovra` module share.
//
// One Python class per container family and element type (`Vector_float64`,
// `Matrix_complex128`, ...; the package's `Vector`, `Matrix` and `Symmetric` choose among them
// by dtype). Each Python object holds one ovra handle, so views made from it share its
// buffer exactly as the C++ handles do. vector.cpp, matrix.cpp and symmetric.cpp bind one
// family each; module.cpp holds the export table and the conversions below that are not
// templates, and makes the module.
//
// Conversions first: every call that can run the caller's Python code (`__index__`,
// `__float__`, `__complex__`, iterating a sequence, NumPy's array conversion) is made before
// a member reads the container's storage, shape or bounds, because that code may grow,
// shrink or move the very container. The helpers here are split so: `index_value` and
// `pair_value` convert, `within` checks against the shape as it is afterwards.
//
// NumPy's habits: a subscript that is not an element (a slice, a row, an ellipsis, an index
// array), arithmetic, ufuncs and NumPy's functions are the package's Python layer
// (ovra/__init__.py), which answers them with NumPy's own indexing and ufuncs on the array
// over the storage, after every conversion of the caller's has run; the members here hand
// such subscripts to it (`package_function`).
//
// Zero copy: the classes answer the buffer protocol with the handle's own storage. Each
// export is owned by a record (the Py_buffer's `obj`) that holds its own count on the
// buffer, so an array stays valid after every Python object of the container is gone. The
// classes also declare a release hook, so that a consumer that keeps only the object, not
// the buffer (NumPy's `frombuffer`), holds a memoryview, whose export is counted.
//
// Nothing dangles: growth of a `dense1D` or `symmetric_full` replaces the storage that every
// handle of the buffer reads, and a matrix that moves to a new buffer leaves its arrays on
// the old one. So the binding counts live exports per buffer object (the `vector_num`) and
// refuses, with BufferError, an operation that would move the storage of a buffer with a
// live export, whichever handle it comes through. Whether it would is the library's own
// rule (`resizes_in_place` of each family); the C++ contract is not changed.
//
// Errors: MemoryError when the library reports that storage could not be had (the
// container is then as before the call), IndexError for indices and view bounds,
// ValueError for a wrong shape, a size beyond ovra's 32-bit counts, or a value the element
// type cannot hold.
#ifndef OVRA_PYTHON_BINDING_HPP
#define OVRA_PYTHON_BINDING_HPP

#include <pybind11/complex.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cfloat>
#include <complex>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ovra/dense1D.hpp"

namespace ovra_python {

namespace py = pybind11;

// ---------------------------------------------------------------------------------------
// Element types

/// NumPy name and buffer-protocol format of each element type of the published set. An
/// element type without an entry stops the build here, naming the set that has them.
template <class T>
struct element {
  static_assert(ovra::detail::dependent_false<T>::value,
                "ovra_python::element has no entry for T: every element type of the published "
                "set needs a NumPy name and format here; the set is" OVRA_DETAIL_SET_TEXT(
                    OVRA_ELEMENT_TYPES));
};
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

/// The rank of a NumPy kind in the order bool < integer < real < complex; -1 for kinds that
/// hold no numbers.
int kind_rank(char kind);

/// Refuses elements of dtype `from` that would lose their kind as T: a conversion may climb
/// the order but never descend it, so no fraction and no imaginary part is dropped.
template <class T>
void check_kind(py::dtype const& from) {
  int const rank = kind_rank(from.kind());
  if (rank < 0 || rank > kind_rank(py::dtype::of<T>().kind()))
    throw py::value_error("cannot store " + py::str(py::handle(from)).cast<std::string>() +
                          " elements as " + element<T>::name);
}

/// \brief One Python value as T, refusals as ValueError.
///
/// The caster's own checks (no float into an integer type, no integer beyond the type's
/// range, no complex into a real type); NumPy scalars answer the kind rule of their dtype.
/// A float32 element given a real beyond float32's range holds ±inf, as NumPy's float32
/// assignment gives. Runs the value's own conversion (`__float__`, ...).
template <class T>
T value_of(py::handle x) {
  bool const builtin =
      PyFloat_CheckExact(x.ptr()) || PyLong_CheckExact(x.ptr()) || PyComplex_CheckExact(x.ptr());
  if (!builtin && py::hasattr(x, "dtype")) check_kind<T>(py::dtype::from_args(x.attr("dtype")));
  using loaded = std::conditional_t<std::is_same_v<T, float>, double, T>;
  py::detail::make_caster<loaded> caster;
  if (!caster.load(x, true)) {
    std::string holds;
    if constexpr (std::is_integral_v<T>)
      holds = " (which holds " + std::to_string(std::numeric_limits<T>::min()) + " to " +
              std::to_string(std::numeric_limits<T>::max()) + ")";
    throw py::value_error("cannot store " + std::string(py::repr(x)) + " as " + element<T>::name +
                          holds);
  }
  loaded const value = py::detail::cast_op<loaded>(caster);
  if constexpr (std::is_same_v<T, float>) {
    if (value > FLT_MAX) return std::numeric_limits<float>::infinity();
    if (value < -FLT_MAX) return -std::numeric_limits<float>::infinity();
    return static_cast<float>(value);
  } else {
    return value;
  }
}

/// Whether NumPy takes `x` as an array of its own: an ndarray, a buffer, or an object that
/// answers one of NumPy's array protocols (`__array__`, `__array_interface__`,
/// `__array_struct__`). Such values keep NumPy's casting; others are Python values.
bool numpy_values(py::handle x);

/// \brief The numbers of `x` as a contiguous array of T; all of `x`'s Python code has run.
///
/// An array of exactly T that is already contiguous is used as it is. Other array-likes
/// (NumPy arrays, buffers, objects with `__array__`) are converted with NumPy's casting
/// (within the kind rule). Python values (a sequence or any iterable) are refused, as
/// `value_of` refuses them, when one of them does not fit T: an integer beyond an integer
/// type's range is never wrapped.
template <class T>
py::array_t<T, py::array::c_style> elements_of(py::handle x) {
  using result = py::array_t<T, py::array::c_style>;
  if (result::check_(x)) return py::reinterpret_borrow<result>(x);
  py::module_ const numpy = py::module_::import("numpy");
  bool const numpy_values = ovra_python::numpy_values(x);
  py::object source = py::reinterpret_borrow<py::object>(x);
  if (!numpy_values && !PySequence_Check(x.ptr()))
    source = py::list(py::reinterpret_borrow<py::iterable>(x));  // e.g. a generator
  // A fresh array for buffers, so that the result never is an export of an ovra buffer the
  // caller is about to grow.
  py::array const a = numpy.attr("array")(source);
  // No Python values at all: NumPy's float64 of an empty list says nothing of their kind.
  if (!numpy_values && a.size() == 0) return result(a.request().shape);
  if (!numpy_values && a.dtype().kind() == 'O') {
    // Python numbers NumPy holds only as objects (ints beyond 64 bits, user classes): one
    // by one, as `value_of` takes them.
    result out(a.request().shape);
    py::list const items = a.attr("ravel")().attr("tolist")();
    T* to = out.mutable_data();
    for (py::handle item : items) *to++ = value_of<T>(item);
    return out;
  }
  check_kind<T>(a.dtype());
  if constexpr (std::is_integral_v<T>) {
    // Python ints arrive as NumPy's int64 or uint64: the extremes must fit T.
    if (!numpy_values && a.size() != 0 && kind_rank(a.dtype().kind()) == 1) {
      static_cast<void>(value_of<T>(a.attr("min")()));
      static_cast<void>(value_of<T>(a.attr("max")()));
    }
  }
  return py::reinterpret_steal<result>(
      numpy.attr("ascontiguousarray")(a, py::dtype::of<T>()).release());
}

/// \brief The numbers `x` gives to a slice assignment, as T; all of `x`'s Python code has run.
///
/// A single Python value is taken as `value_of` takes it (a 0-d array); anything else as
/// `elements_of` takes it, keeping its shape for NumPy's broadcasting.
template <class T>
py::array_t<T, py::array::c_style> values_of(py::handle x) {
  if (!numpy_values(x) && !PySequence_Check(x.ptr()) && !py::hasattr(x, "__iter__")) {
    py::array_t<T, py::array::c_style> one(std::vector<py::ssize_t>{});
    *one.mutable_data() = value_of<T>(x);
    return one;
  }
  return elements_of<T>(x);
}

// ---------------------------------------------------------------------------------------
// Indices and sizes

/// A Python index (through `__index__`), clamped to the long long range (a clamped index is
/// out of range of every container); IndexError for a non-integer. Runs the caller's code:
/// call before reading a shape.
long long index_value(py::handle h, char const* what);
/// A size, count or view bound (through `__index__`), clamped as `index_value` clamps, so
/// that `count_of` and `check_window` refuse huge ones as they refuse any other beyond the
/// 32-bit sizes; TypeError for a non-integer. Runs the caller's code.
long long integer_value(py::handle h, char const* what);
/// Whether `key` names one position: an integer (anything with `__index__` but an array of
/// one or more dimensions, which NumPy takes as an index array).
bool is_index(py::handle key);
/// Whether `key` is a pair of positions (i, j): one matrix element.
bool is_pair(py::handle key);
/// The pair (i, j) of a matrix subscript, both converted.
std::pair<long long, long long> pair_value(py::handle key);
/// Index `i` into `n` positions as the container has them now, negative ones counted from
/// the end; IndexError outside.
unsigned int within(long long i, unsigned int n, char const* what);
/// A size or count: negative, or beyond ovra's 32-bit counts, is a ValueError.
unsigned int count_of(long long n, char const* what);
/// Refuses a rows × cols shape whose element count exceeds ovra's 32-bit counts.
void check_shape(std::uint64_t rows, std::uint64_t cols);
/// A view bound: start and length must lie within `n`.
void check_window(long long start, long long length, unsigned int n, char const* what);
/// Raises MemoryError with `what`.
[[noreturn]] void no_memory(char const* what);

// ---------------------------------------------------------------------------------------
// Buffer identity and the export table

/// The buffer object a handle counts: the key under which its exports are counted. The
/// member is protected for the classes built on `dense1D`; the binding is one of them.
template <class T>
struct buffer_of : ovra::dense1D<T, 8> {
  static ovra::vector_num<T, 8>* of(ovra::dense1D<T, 8> const& v) {
    auto const rep = &buffer_of::__rep;
    return (v.*rep)().ptr();
  }
};

/// Live exports of `buffer`. All export-table members are called with the GIL held.
Py_ssize_t exports_of(void const* buffer);
/// Live exports over every buffer.
Py_ssize_t all_exports();
/// Counts one export of `buffer` more (`step` 1) or less (`step` -1).
void count_export(void const* buffer, int step);
/// \brief Refuses an operation that would move the storage of `buffer` (`moves` true) while
/// exports of it are alive; BufferError says how many.
void refuse_move_if_exported(void const* buffer, bool moves, char const* what);

/// The owner of one export: a count on the buffer, the key, and the shape and strides the
/// Py_buffer points to. Lives exactly as long as the export.
template <class T>
struct export_record {
  explicit export_record(ovra::dense1D<T, 8> const& v) : keep(v), key(buffer_of<T>::of(v)) {
    count_export(key, 1);
  }
  ~export_record() { count_export(key, -1); }
  export_record(export_record const&) = delete;
  export_record& operator=(export_record const&) = delete;

  ovra::dense1D<T, 8> keep;
  void const* key;
  Py_ssize_t shape[2] = {0, 0};
  Py_ssize_t strides[2] = {0, 0};
};

/// \brief Fills `view` honouring the consumer's flags; 0, or -1 with BufferError set.
///
/// `view->obj` is left to the caller. `count` elements start at `data`.
int fill_view(Py_buffer* view, int flags, void* data, Py_ssize_t count, Py_ssize_t itemsize,
              char const* format, int ndim, Py_ssize_t* shape, Py_ssize_t* strides);

/// Hands `record` over `data` to `view` as its owner. Returns 0, or -1 with BufferError set
/// (the record is then released).
template <class T>
int export_view(Py_buffer* view, int flags, std::unique_ptr<export_record<T>> record, T* data,
                int ndim) {
  Py_ssize_t count = 1;
  for (int d = 0; d < ndim; ++d) count *= record->shape[d];
  if (fill_view(view, flags, data, count, sizeof(T), element<T>::format, ndim, record->shape,
                record->strides) != 0)
    return -1;
  py::capsule owner(record.get(), [](void* p) { delete static_cast<export_record<T>*>(p); });
  record.release();
  view->obj = owner.release().ptr();
  return 0;
}

/// What each class exports (`fill`) and the vector over its whole element range (`vector`).
template <class H>
struct exporter;

/// The buffer object under a handle of any family.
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

/// The release hook the classes declare. The view's owner is its export record, whose end
/// releases the export, so there is nothing to do here; the hook tells consumers that the
/// storage lives as long as the view, not as long as the object (NumPy's `frombuffer` then
/// keeps a memoryview, which is counted, instead of the bare object, which is not).
void release_buffer(PyObject*, Py_buffer*);

/// Installs the export above as the class's buffer protocol.
template <class H, class C>
void export_storage(C& cls) {
  auto* type = reinterpret_cast<PyHeapTypeObject*>(cls.ptr());
  type->as_buffer.bf_getbuffer = &get_buffer<H>;
  type->as_buffer.bf_releasebuffer = &release_buffer;
}

/// A function of the package's Python layer (`ovra._subscript`, ...): what NumPy's own
/// indexing does for a subscript that is not an element.
py::object package_function(char const* name);

/// Members every class has: dtype, owner and export counts, deep copy.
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
      "copy() -> same class: a deep copy on storage of its own.");
  cls.def_static(
      "_values", [](py::handle x) { return values_of<T>(x); }, py::arg("x"),
      "The values x gives to a slice assignment, converted as ovra converts values.");
}

/// Matrices are indexed by pairs: without this, Python's fallback iteration through
/// `__getitem__(0)` would end at once and `list(m)` would silently be empty.
template <class C>
void not_iterable(C& cls) {
  cls.attr("__iter__") = py::none();
}

/// A fill argument: T() for None.
template <class T>
T fill_of(py::handle fill) {
  return fill.is_none() ? T() : value_of<T>(fill);
}

/// The bindings of each family for every element type (vector.cpp, matrix.cpp,
/// symmetric.cpp).
void bind_vectors(py::module_& m);
void bind_matrices(py::module_& m);
void bind_symmetrics(py::module_& m);

}  // namespace ovra_python

#endif  // OVRA_PYTHON_BINDING_HPP
