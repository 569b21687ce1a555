// Saves, loads and maps through the installed file headers and libovra_files.so: built
// against the install, it links only when the library's entry points are exported.
#include <cstdio>
#include <cstdlib>
#include <ovra/matrix_market.hpp>
#include <ovra/npy.hpp>
#include <string>

int main() {
  char const* tmp = std::getenv("TMPDIR");
  std::string const base = std::string(tmp && *tmp ? tmp : "/tmp") + "/ovra-files-touch";
  ovra::dense2D<double> a(3, 2, 1.5);
  ovra::dense2D<double> b, c;
  bool ok = ovra::npy::save(base + ".npy", a).ok() && ovra::npy::load(base + ".npy", b).ok() &&
            ovra::mm::save(base + ".mtx", a).ok() && ovra::mm::load(base + ".mtx", c).ok();
  {
    ovra::npy::mapping<double> m = ovra::npy::map<double>(base + ".npy");
    ok = ok && m.ok() && m.matrix().data()[5] == 1.5;
  }
  std::remove((base + ".npy").c_str());
  std::remove((base + ".mtx").c_str());
  ok = ok && b.rows() == 3 && c.cols() == 2 && c.data()[4] == 1.5;
  std::printf("files: %s\n", ok ? "ok" : "FAILED");
  return ok ? 0 : 1;
}
