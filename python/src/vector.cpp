// python/src/vector.cpp — `Vector_<dtype>`: a `dense1D<T, 8>` for Python.
//
// Growth of a vector replaces the storage under every handle of its buffer, so an append
// or extend that does not fit the room is refused while an export of the buffer is alive;
// one that fits proceeds.
#include <cstdint>
#include <cstring>
#include <string>

#include "binding.hpp"
#include "ovra/detail/instantiations.hpp"

namespace ovra_python {

template <class T>
struct exporter<ovra::dense1D<T, 8>> {
  static ovra::dense1D<T, 8> const& vector(ovra::dense1D<T, 8> const& v) { return v; }
  static int fill(ovra::dense1D<T, 8>& v, Py_buffer* view, int flags) {
    auto record = std::make_unique<export_record<T>>(v);
    record->shape[0] = v.size();
    record->strides[0] = sizeof(T);
    return export_view(view, flags, std::move(record), v.data(), 1);
  }
};

namespace {

// Refuses growth by `n` elements: beyond 32-bit lengths always, and while an export of
// the buffer is alive when it would replace the storage. REQUIRES: all Python code has run.
template <class T>
void check_growth(ovra::dense1D<T, 8> const& v, std::uint64_t n, char const* what) {
  unsigned int const length = count_of(static_cast<long long>(v.size() + n), "length");
  refuse_move_if_exported(buffer_key(v), !v.resizes_in_place(length), what);
}

template <class T>
void bind_vector(py::module_& m) {
  using V = ovra::dense1D<T, 8>;
  std::string const name = std::string("Vector_") + element<T>::name;
  py::class_<V> cls(m, name.c_str(), py::buffer_protocol(),
                    "Dynamic vector on shared ovra storage (see the package's Vector).");
  export_storage<V>(cls);
  common_members<V>(cls);
  cls.def(py::init([](py::handle n, py::object fill) {
            long long const length = integer_value(n, "n");
            T const value = fill_of<T>(fill);
            unsigned int const size = count_of(length, "n");
            V v(size, value);
            if (v.size() != size) no_memory("no storage for the vector");
            return v;
          }),
          py::arg("n") = 0, py::arg("fill") = py::none(),
          "Vector_(n=0, fill=None): n elements, all fill (0 by default).");
  cls.def("__len__", &V::size, "The number of elements.");
  cls.def(
      "__getitem__",
      [](py::object self, py::handle i) -> py::object {
        if (!is_index(i)) return package_function("_subscript")(self, i);
        V& v = self.cast<V&>();
        long long const k = index_value(i, "index");
        return py::cast(v.data()[within(k, v.size(), "index")]);
      },
      py::arg("i"),
      "v[i]: element i (negative i counts from the end); v[a:b], v[...] or an index array: "
      "what NumPy's indexing gives on numpy.asarray(v) (a slice is a view on the storage).");
  cls.def(
      "__setitem__",
      [](py::object self, py::handle i, py::handle x) {
        if (!is_index(i)) {
          package_function("_assign")(self, i, x);
          return;
        }
        V& v = self.cast<V&>();
        long long const k = index_value(i, "index");
        T const value = value_of<T>(x);
        v.data()[within(k, v.size(), "index")] = value;
      },
      py::arg("i"), py::arg("x"),
      "v[i] = x: sets element i (negative i counts from the end); v[a:b] = x writes the "
      "slice in place.");
  cls.def(
      "append",
      [](V& v, py::handle x) {
        T const value = value_of<T>(x);
        check_growth(v, 1, "append");
        if (!v.push_back(value)) no_memory("no storage for the append");
      },
      py::arg("x"), "append(x): appends one element (amortised: the room grows twofold).");
  cls.def(
      "extend",
      [](V& v, py::handle values) {
        auto const a = elements_of<T>(values);
        if (a.size() == 0) return;
        check_growth(v, static_cast<std::uint64_t>(a.size()), "extend");
        // The elements are outside the storage, or in it through an export that blocks any
        // growth; the library reads them before it lets go of old storage either way.
        V const source(static_cast<unsigned int>(a.size()), const_cast<T*>(a.data()));
        if (!v.push_back(source)) no_memory("no storage for the extension");
      },
      py::arg("values"),
      "extend(values): appends every element of an array, sequence or iterable.");
  cls.def(
      "sub_vector",
      [](V& v, py::handle first, py::handle length) {
        long long const start = integer_value(first, "start");
        long long const n = integer_value(length, "n");
        check_window(start, n, v.size(), "sub_vector");
        return v.sub_vector(static_cast<unsigned int>(start), static_cast<unsigned int>(n));
      },
      py::arg("start"), py::arg("n"),
      "sub_vector(start, n): a view of n elements from start, on the same storage.");
  cls.def(
      "reserve",
      [](V& v, py::handle length) {
        unsigned int const n = count_of(integer_value(length, "n"), "n");
        refuse_move_if_exported(buffer_key(v), !v.resizes_in_place(n), "reserve");
        if (!v.reserve(n, 1)) no_memory("no storage for the reserve");
      },
      py::arg("n"),
      "reserve(n): room for n elements from this vector's start, so that growth up to n "
      "is in place (allowed while arrays are alive).");
  cls.def_static(
      "_from_array",
      [](py::handle x) {
        auto const a = elements_of<T>(x);
        if (a.ndim() != 1) throw py::value_error("a Vector takes a 1-D array-like");
        unsigned int const n = count_of(a.shape(0), "length");
        V v(n);
        if (v.size() != n) no_memory("no storage for the vector");
        if (n != 0) std::memcpy(v.data(), a.data(), std::size_t(n) * sizeof(T));
        return v;
      },
      py::arg("a"), "A new vector holding a copy of the 1-D array-like a (see Vector).");
}

}  // namespace

void bind_vectors(py::module_& m) {
#define OVRA_PYTHON_BIND(T) bind_vector<T>(m);
  OVRA_ELEMENT_TYPES(OVRA_PYTHON_BIND)
#undef OVRA_PYTHON_BIND
}

}  // namespace ovra_python
