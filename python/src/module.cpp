// python/src/module.cpp — the `_ovra` module: the export table, the conversions the
// families share, and the module itself (one class per family and element type of the
// published set). See binding.hpp for the rules every member keeps.
#include <cstdint>
#include <limits>
#include <string>
#include <unordered_map>

#include "binding.hpp"
#include "ovra/config.hpp"
#include "ovra/dense2D.hpp"
#include "ovra/detail/instantiations.hpp"
#include "ovra/detail/limits.hpp"

namespace ovra_python {

// Turns Python arguments into checked C++ values, counts live exports of container storage, and
// defines the extension module. A subscript or size is converted in two steps: index_value or
// integer_value runs Python's __index__ and gives a clamped long long, then within, count_of or
// check_window tests it against a limit. The split lets a caller finish all Python code before it
// looks at the container's current size. The export table is shared by all containers:
// count_export changes it, and refuse_move_if_exported reads it before storage is replaced.
int kind_rank(char kind) {
  switch (kind) {
    case 'b':
      return 0;
    // Signed and unsigned integers share a rank, so comparing ranks does not tell them apart.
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

// Besides arrays, anything with the buffer protocol counts, bytes included. The attribute lookups
// come last because they can run Python code.
bool numpy_values(py::handle x) {
  return py::isinstance<py::array>(x) || PyObject_CheckBuffer(x.ptr()) ||
         py::hasattr(x, "__array__") || py::hasattr(x, "__array_interface__") ||
         py::hasattr(x, "__array_struct__");
}

// ---------------------------------------------------------------------------------------
// Indices and sizes

namespace {
// `h` through `__index__`, clamped to the long long range. REQUIRES: `h` is an index.
long long clamped_index(py::handle h) {
  // PyNumber_Index returns a new reference, hence the steal. It may run a user's __index__, which
  // can resize the very container being indexed.
  py::object const index = py::reinterpret_steal<py::object>(PyNumber_Index(h.ptr()));
  if (!index) throw py::error_already_set();
  int overflow = 0;
  // On overflow the call returns -1 and sets no exception, so overflow must be tested before i is
  // used: 2**70 gives overflow = 1 and becomes the largest long long.
  long long const i = PyLong_AsLongLongAndOverflow(index.ptr(), &overflow);
  if (overflow != 0)
    return overflow > 0 ? std::numeric_limits<long long>::max()
                        : std::numeric_limits<long long>::min();
  return i;
}
}  // namespace

long long index_value(py::handle h, char const* what) {
  if (!PyIndex_Check(h.ptr())) throw py::index_error(std::string(what) + " must be an integer");
  return clamped_index(h);
}

long long integer_value(py::handle h, char const* what) {
  if (!PyIndex_Check(h.ptr())) throw py::type_error(std::string(what) + " must be an integer");
  return clamped_index(h);
}

bool is_index(py::handle key) {
  if (!PyIndex_Check(key.ptr())) return false;
  // The ndarray type fills the __index__ slot whatever the shape, so PyIndex_Check alone would
  // accept a whole index array. Only a 0-d array stands for a single integer.
  return !py::isinstance<py::array>(key) || py::reinterpret_borrow<py::array>(key).ndim() == 0;
}

bool is_pair(py::handle key) {
  if (!PyTuple_Check(key.ptr()) || PyTuple_GET_SIZE(key.ptr()) != 2) return false;
  return is_index(PyTuple_GET_ITEM(key.ptr(), 0)) && is_index(PyTuple_GET_ITEM(key.ptr(), 1));
}

py::object package_function(char const* name) { return py::module_::import("ovra").attr(name); }

std::pair<long long, long long> pair_value(py::handle key) {
  if (!py::isinstance<py::tuple>(key) || py::len(key) != 2)
    throw py::index_error("a matrix is indexed by a pair m[i, j]");
  py::tuple const ij = py::reinterpret_borrow<py::tuple>(key);
  long long const i = index_value(ij[0], "row index");
  return {i, index_value(ij[1], "column index")};
}

unsigned int within(long long i, unsigned int n, char const* what) {
  // A negative i counts from the end: with n = 5, -1 becomes 4, while -6 becomes -1 and fails the
  // next test. The smallest long long may be a clamped value and is left as it is.
  if (i < 0 && i != std::numeric_limits<long long>::min()) i += n;
  if (i < 0 || i >= static_cast<long long>(n))
    throw py::index_error(std::string(what) + " out of range");
  return static_cast<unsigned int>(i);
}

unsigned int count_of(long long n, char const* what) {
  if (n < 0) throw py::value_error(std::string(what) + " must not be negative");
  if (n > static_cast<long long>(ovra::detail::max_count))
    // A clamped value (beyond 64 bits) is not shown: it is not the caller's number.
    throw py::value_error(
        ovra::detail::count_limit_text(n == std::numeric_limits<long long>::max()
                                           ? std::string(what)
                                           : std::string(what) + " = " + std::to_string(n)));
  return static_cast<unsigned int>(n);
}

void check_shape(std::uint64_t rows, std::uint64_t cols) {
  // A shape with a zero side has no elements, so it passes however long the other side is.
  if (rows != 0 && cols != 0 && !ovra::detail::fits_32(rows, cols))
    throw py::value_error(
        ovra::detail::count_limit_text(std::to_string(rows) + " x " + std::to_string(cols)));
}

void check_window(long long start, long long length, unsigned int n, char const* what) {
  // Subtracting start avoids the overflow that start + length could have with clamped values. With
  // n = 10, start 4 and length 7 fail since 7 > 6; start 10 and length 0 pass as an empty window.
  if (start < 0 || length < 0 || start > static_cast<long long>(n) ||
      length > static_cast<long long>(n) - start)
    throw py::index_error(std::string(what) + " outside the container");
}

// Does not return: the constructor of error_already_set picks up the MemoryError just set, so
// callers need no code after it.
void no_memory(char const* what) {
  PyErr_SetString(PyExc_MemoryError, what);
  throw py::error_already_set();
}

// ---------------------------------------------------------------------------------------
// The export table

namespace {
// Live exports per buffer object. Never destroyed: export records may end during
// interpreter shutdown.
std::unordered_map<void const*, Py_ssize_t>& export_table() {
  static auto* table = new std::unordered_map<void const*, Py_ssize_t>();
  return *table;
}
}  // namespace

Py_ssize_t exports_of(void const* buffer) {
  auto const& table = export_table();
  if (table.empty()) return 0;
  auto const it = table.find(buffer);
  // A missing key means no live export, because count_export erases an entry when it reaches zero.
  return it == table.end() ? 0 : it->second;
}

Py_ssize_t all_exports() {
  Py_ssize_t total = 0;
  for (auto const& entry : export_table()) total += entry.second;
  return total;
}

// Only the sign of step matters: a positive one adds one export, any other removes one. REQUIRES:
// each removal follows an unmatched addition for the same key, since the entry found is used
// directly.
void count_export(void const* buffer, int step) {
  auto& table = export_table();
  if (step > 0) {
    ++table[buffer];
    return;
  }
  auto const it = table.find(buffer);
  // Erasing at zero also keeps a later buffer at the same address from inheriting an old entry.
  if (--it->second == 0) table.erase(it);
}

// Must run before the storage is touched, as the throw is what leaves live arrays pointing at
// valid memory.
void refuse_move_if_exported(void const* buffer, bool moves, char const* what) {
  if (!moves) return;
  Py_ssize_t const alive = exports_of(buffer);
  if (alive != 0)
    throw py::buffer_error(std::string(what) + " needs new storage, but " + std::to_string(alive) +
                           (alive == 1 ? " array or memoryview of this storage is"
                                       : " arrays or memoryviews of this storage are") +
                           " alive (release them first, or work on a copy())");
}

namespace {
// Where an empty export points: never read, but not null (NumPy takes a null data pointer
// for "allocate").
alignas(16) unsigned char empty_storage[16];
}  // namespace

int fill_view(Py_buffer* view, int flags, void* data, Py_ssize_t count, Py_ssize_t itemsize,
              char const* format, int ndim, Py_ssize_t* shape, Py_ssize_t* strides) {
  view->buf = count == 0 || data == nullptr ? static_cast<void*>(empty_storage) : data;
  view->len = count * itemsize;
  view->itemsize = itemsize;
  view->readonly = 0;
  view->ndim = ndim;
  view->format = (flags & PyBUF_FORMAT) ? const_cast<char*>(format) : nullptr;
  // Shape and strides are set in full even for consumers that did not ask for them, because
  // PyBuffer_IsContiguous reads them below. They are cut back once the layout has been accepted.
  view->shape = shape;
  view->strides = strides;
  view->suboffsets = nullptr;
  view->internal = nullptr;
  char const* refusal = nullptr;
  // The contiguity flags contain the bits of PyBUF_STRIDES, so each test compares the whole mask;
  // a plain non-zero test would also match a request for strides alone.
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
    PyErr_Format(PyExc_BufferError, "ovra storage is %s (numpy.asarray takes any layout)", refusal);
    // The buffer protocol requires a null obj when a request fails.
    view->obj = nullptr;
    return -1;
  }
  // Only a C-contiguous view gets here without strides requested, so the consumer can derive the
  // layout from the shape.
  if ((flags & PyBUF_STRIDES) != PyBUF_STRIDES) view->strides = nullptr;
  if ((flags & PyBUF_ND) != PyBUF_ND) {
    view->shape = nullptr;
    view->ndim = 1;
  }
  return 0;
}

void release_buffer(PyObject*, Py_buffer*) {}

}  // namespace ovra_python

PYBIND11_MODULE(_ovra, m) {
  namespace py = pybind11;
  using namespace ovra_python;
  m.doc() = "ovra containers for Python: zero-copy NumPy arrays over shared ovra storage.";
  bind_vectors(m);
  bind_matrices(m);
  bind_symmetrics(m);
  // The element types of the published set, by NumPy name: the package's DTYPES.
  py::list dtypes;
// Expands to one append per element type, so DTYPES follows the same list that the class bindings
// are made from.
#define OVRA_PYTHON_DTYPE(T) dtypes.append(element<T>::name);
  OVRA_ELEMENT_TYPES(OVRA_PYTHON_DTYPE)
#undef OVRA_PYTHON_DTYPE
  m.attr("DTYPES") = py::tuple(dtypes);
  // The version of the ovra headers the module is built with, which is the library's.
  m.attr("__version__") = std::to_string(OVRA_VERSION_MAJOR) + "." +
                          std::to_string(OVRA_VERSION_MINOR) + "." +
                          std::to_string(OVRA_VERSION_PATCH);
  m.def("_live_exports", &all_exports, "Live exports over all ovra buffers, for tests.");
}
