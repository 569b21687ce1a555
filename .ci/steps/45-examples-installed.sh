# Every example, built and run against the INSTALLED package as a user's project would build
# it, plus the package's own promises: the version check of find_package, the pkg-config
# flags (C++17 and C++20 consumers, both compilers, the opt-in adapters), and the version
# macros agreeing with the package version.
root=$(pwd)
work=$root/build/examples-installed
prefix=$work/opt/ovra  # a non-default prefix
rm -rf "$work"
mkdir -p "$work"

echo "== install into $prefix"
cmake -S "$root" -B "$work/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BUILD_TESTS=OFF \
  -DOVRA_BUILD_EXAMPLES=OFF -DOVRA_WERROR=ON -DOVRA_BUILD_DISTRIBUTED=ON \
  -DCMAKE_INSTALL_PREFIX="$prefix" >/dev/null
cmake --build "$work/lib" >/dev/null
cmake --install "$work/lib" >/dev/null
# shellcheck disable=SC2016 # ${prefix} is the .pc file's own text, not a shell expansion
libdir=$(sed -n 's/^libdir=${prefix}\///p' "$work/lib/ovra.pc")
for f in include/ovra/ovra.hpp include/ovra/ranges.hpp include/ovra/eigen.hpp include/ovra/print.hpp include/ovra/npy.hpp \
  include/ovra/matrix_market.hpp include/ovra/io_result.hpp include/ovra/files/detail.hpp \
  include/ovra/blas.hpp include/ovra/lapack.hpp \
  "$libdir/cmake/ovra/ovraConfig.cmake" "$libdir/cmake/ovra/ovraConfigVersion.cmake" \
  "$libdir/cmake/ovra/ovraLapackTargets.cmake" "$libdir/cmake/ovra/ovraFilesTargets.cmake" \
  "$libdir/pkgconfig/ovra.pc" "$libdir/pkgconfig/ovra-lapack.pc" "$libdir/pkgconfig/ovra-files.pc"; do
  test -f "$prefix/$f" || { echo "missing from the install: $f"; exit 1; }
done

echo "== examples through find_package(ovra)"
cmake -S "$root/examples" -B "$work/examples" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$prefix" | grep -E "ovra .* found|not found" || true
cmake --build "$work/examples" >/dev/null
# Every example source must have been built: none may be skipped for a missing peer library.
expected=$(find "$root/examples" -maxdepth 1 -name '*.cpp' | wc -l)
ctest --test-dir "$work/examples" --output-on-failure --no-tests=error -L example
built=$(ctest --test-dir "$work/examples" -N -L example | sed -n 's/^Total Tests: //p')
if [ "$built" != "$expected" ]; then
  echo "only $built of $expected examples were built"
  exit 1
fi

echo "== find_package version checks"
version=$(sed -n 's/^Version: //p' "$prefix/$libdir/pkgconfig/ovra.pc")
major=${version%%.*}
rest=${version#*.}
minor=${rest%%.*}
check_version() {  # check_version <requested> <accepted|refused>
  if cmake -S "$root/examples" -B "$work/version-$1" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DOVRA_EXAMPLES_NEED_VERSION="$1" >"$work/version-$1.log" 2>&1; then
    got=accepted
  else
    got=refused
  fi
  echo "find_package(ovra $1) with ovra $version installed: $got"
  [ "$got" = "$2" ] || { cat "$work/version-$1.log"; exit 1; }
}
check_version "$version" accepted
check_version "$major.$minor" accepted
check_version "$major.$((minor + 1))" refused  # newer than installed
check_version "$((major + 1)).0" refused       # another major version

echo "== pkg-config"
export PKG_CONFIG_PATH="$prefix/$libdir/pkgconfig"
pkg-config --exists --print-errors "ovra >= $version"
pkg-config --exists "ovra > $version" && { echo "pkg-config accepts a newer version"; exit 1; }
cflags=$(pkg-config --cflags ovra)
libs=$(pkg-config --libs ovra)
echo "cflags: $cflags"
echo "libs:   $libs"
# The consumers are files of the package test.
consumers=$root/tests/package
version_flags=(-DOVRA_PACKAGE_MAJOR="$major" -DOVRA_PACKAGE_VERSION="\"$version\"")
# The flags must not pin a language level: a C++20 consumer keeps C++20.
for cxx in g++ clang++; do
  for std in c++17 c++20; do
    # shellcheck disable=SC2086
    $cxx -std=$std -Wall -Wextra -Wpedantic -Werror "${version_flags[@]}" \
      "$consumers/consumer_version.cpp" $cflags $libs -o "$work/version-$cxx-$std"
    "$work/version-$cxx-$std"
    # shellcheck disable=SC2086
    $cxx -std=$std -Wall -Wextra -Wpedantic -Werror -isystem /usr/include/eigen3 \
      "$consumers/consumer_eigen.cpp" $cflags $libs -o "$work/eigen-$cxx-$std"
    "$work/eigen-$cxx-$std"
  done
  # shellcheck disable=SC2086
  $cxx -std=c++20 -Wall -Wextra -Wpedantic -Werror "$consumers/consumer_ranges.cpp" $cflags $libs \
    -o "$work/ranges-$cxx"
  "$work/ranges-$cxx"
done
# The typed BLAS/LAPACK layer through ovra-lapack.pc, with both compilers.
pkg-config --exists --print-errors "ovra-lapack = $version"
lapack_flags=$(pkg-config --cflags --libs ovra-lapack)
echo "ovra-lapack: $lapack_flags"
for cxx in g++ clang++; do
  # shellcheck disable=SC2086
  $cxx -std=c++17 -Wall -Wextra -Wpedantic -Werror "$root/examples/packed_cholesky.cpp" \
    $lapack_flags -o "$work/packed_cholesky-$cxx"
  "$work/packed_cholesky-$cxx" >/dev/null
done
echo "pkg-config consumers: C++17 and C++20, g++ and clang++, core, adapters and the BLAS/LAPACK layer: ok"
