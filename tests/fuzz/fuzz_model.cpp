// libFuzzer target: the input is decoded into the same operation sequences as the model
// test (plus, before each operation, an optional heap fault), applied to ovra and to the
// reference model, and checked after every operation as the heap-fault sweep checks them.
// A disagreement prints the decoded sequence and aborts, so libFuzzer keeps the input.
//
// The first byte chooses the element type; then, for each operation, one byte chooses a
// heap fault (none, or heap request j of the operation failing, alone or with every later
// request), and the decoder takes its choices from the following bytes.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "check.hpp"

namespace {

using namespace ovra_model;

/// Choices from the fuzz input: one byte for choices below 256, four otherwise; 0 once the
/// input is used up, so that every input decodes to some sequence.
struct byte_source {
  std::uint8_t const* p;
  std::size_t n;
  unsigned byte() {
    if (n == 0) return 0;
    --n;
    return *p++;
  }
  unsigned pick(unsigned k) {
    if (k <= 1) return 0;
    if (k <= 256) return byte() % k;
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | byte();
    return v % k;
  }
};

constexpr unsigned kMaxOperations = 1000;

// OVRA_FUZZ_TRACE=1 prints each operation before it runs (for an input that crashes).
bool const trace = std::getenv("OVRA_FUZZ_TRACE") != nullptr;

template <class T>
void run(byte_source& src, char const* type) {
  world<T> w = initial_world<T>();
  sut<T> s(w);
  std::vector<std::string> done;
  heap_counts counts;
  for (unsigned i = 0; src.n > 0 && i < kMaxOperations; ++i) {
    unsigned const fault = src.byte();
    unsigned long first = kNever;
    bool keep = false;
    if (fault >= 0xE0) {  // one in eight operations meets a failing heap
      first = fault & 7u;
      keep = (fault & 8u) != 0;
    }
    op const o = decode(w, src);
    done.push_back(describe(o) + (first == kNever ? ""
                                                  : "   [heap request " + std::to_string(first) +
                                                        (keep ? " and after" : "") + " fails]"));
    if (trace) std::fprintf(stderr, "  %s\n", done.back().c_str());
    std::string const bad = checked_step(w, s, o, first, keep, counts);
    if (!bad.empty()) {
      std::fprintf(stderr, "ovra disagrees with the model (%s), after:\n", type);
      for (std::string const& d : done) std::fprintf(stderr, "  %s\n", d.c_str());
      std::fprintf(stderr, "%s", bad.c_str());
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size) {
  byte_source src{data, size};
  switch (src.pick(3)) {
    case 0:
      run<double>(src, "double");
      break;
    case 1:
      run<int>(src, "int");
      break;
    default:
      run<std::complex<double>>(src, "complex<double>");
      break;
  }
  return 0;
}
