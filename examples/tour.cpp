// A short tour of ovra: each family in a few lines, as a numerical program would use it.
#include <ovra/ovra.hpp>

#include <cstdio>

int main() {
  // Dense vectors are light handles on a shared, reference-counted buffer.
  ovra::dense1D<double> samples;
  for (int i = 0; i < 10; ++i) samples.push_back(0.5 * i);  // amortised doubling growth
  ovra::dense1D<double> tail = samples.sub_vector(6, 4);   // a view: no copy
  tail = -1.0;                                              // writes through to samples
  std::printf("dense1D: %u samples, capacity %u, last %.1f (written through a view)\n",
              samples.size(), samples.capacity(), samples.back());

  ovra::dense1D<double> snapshot;
  if (!snapshot.copy(samples)) return 1;  // deep copies are explicit
  samples.front() = 42.0;
  std::printf("dense1D: the copy keeps %.1f while the original now starts with %.1f\n",
              snapshot.front(), samples.front());
  return 0;
}
