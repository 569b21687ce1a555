// Differential test: long random sequences of operations on a pool of handles that share
// buffers, applied to ovra and to the reference model; after every operation every shape
// query, identity, owner count and known element visible through every live handle must
// agree. RapidCheck generates the sequences and, on a failure, prints the seed and a shrunk
// sequence of commands.
//
// RC_PARAMS sets the run (for instance RC_PARAMS="seed=7 max_success=2000 max_size=400");
// without a seed in it, a fixed seed is used, so that every run is reproducible.
#include <gtest/gtest.h>
#include <rapidcheck.h>
#include <rapidcheck/state.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <type_traits>

#include "sut.hpp"

namespace {

using namespace ovra_model;

std::atomic<unsigned long long> g_operations{0};

/// A source of choices drawn from RapidCheck generators, so that shrinking moves every
/// choice toward 0, the plainest one. While shrinking, RapidCheck replays the recorded
/// choices of a command by position, so a choice may come back from a wider range than the
/// one now asked for: it is folded into range.
struct rc_source {
  unsigned pick(unsigned n) {
    if (n <= 1) return 0;
    unsigned const v = *rc::gen::inRange(0u, n);
    return v < n ? v : v % n;
  }
};

template <class T>
unsigned salt() {
  return std::is_same<T, double>::value ? 0 : sizeof(T) == 4 ? 1 : 2;
}

template <class T>
struct step : rc::state::Command<world<T>, sut<T>> {
  op o;
  explicit step(op const& x) : o(x) {}

  void checkPreconditions(world<T> const& w) const override { RC_PRE(valid(w, o)); }

  void apply(world<T>& w) const override {
    heap_plan h;
    ovra_model::apply(w, o, h);
  }

  void run(world<T> const& before, sut<T>& s) const override {
    world<T> after = before;
    heap_plan h;
    outcome const want = ovra_model::apply(after, o, h);
    outcome const got = s.apply(o);
    ++g_operations;
    std::string const bad = compare_outcome<T>(o, want, got) + compare(after, s);
    if (!bad.empty()) RC_FAIL(bad);
  }

  void show(std::ostream& os) const override { os << describe(o); }
};

template <class T>
void differential(char const* name) {
  unsigned long long const before = g_operations;
  bool const ok = rc::check(name, [] {
    world<T> const w0 = initial_world<T>();
    sut<T> s(w0);
    rc::state::check(w0, s, [](world<T> const& state) {
      // By value: RapidCheck evaluates the generator again later (replaying its choices while
      // it shrinks), when the state it was made for has moved on.
      return rc::gen::exec(
          [w = state]() -> std::shared_ptr<rc::state::Command<world<T>, sut<T>> const> {
            rc_source src;
            // One seed gives each element type sequences of its own.
            for (unsigned i = 0; i < salt<T>(); ++i) src.pick(2);
            return std::make_shared<step<T> const>(decode(w, src));
          });
    });
  });
  EXPECT_TRUE(ok);
  std::cout << name << ": " << (g_operations - before) << " operations, RC_PARAMS=\""
            << std::getenv("RC_PARAMS") << "\"\n";
}

TEST(Model, Double) { differential<double>("double"); }
TEST(Model, Int) { differential<int>("int"); }
TEST(Model, Complex) { differential<std::complex<double>>("complex<double>"); }

}  // namespace

int main(int argc, char** argv) {
  // A fixed seed unless the caller names one: RapidCheck reads RC_PARAMS on first use.
  char const* given = std::getenv("RC_PARAMS");
  std::string params = given ? given : "";
  if (params.find("seed=") == std::string::npos)
    params += std::string(params.empty() ? "" : " ") + "seed=1";
  if (params.find("max_success=") == std::string::npos) params += " max_success=60";
  if (params.find("max_size=") == std::string::npos) params += " max_size=160";
  setenv("RC_PARAMS", params.c_str(), 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
