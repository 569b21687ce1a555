#!/usr/bin/env bash
# Installs ovra into a scratch prefix other than the configured one (as `cmake --install
# --prefix` does for a packager), then builds and runs a consumer against the installed tree
# twice (through the CMake package and through pkg-config), the file formats through
# ovra::files and ovra-files.pc, and checks the exports.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
work=$(realpath -m "${1:-$root/build/package}")
prefix=$work/prefix
configured=$work/configured-prefix  # never created: nothing may point there
rm -rf "$work"
mkdir -p "$work"

cmake -S "$root" -B "$work/lib" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BUILD_TESTS=OFF \
  -DOVRA_BUILD_EXAMPLES=OFF -DOVRA_WERROR=ON -DCMAKE_INSTALL_PREFIX="$configured" >/dev/null
cmake --build "$work/lib" >/dev/null
cmake --install "$work/lib" --prefix "$prefix" >/dev/null
if grep -rl "$configured" "$prefix"; then
  echo "the install above names the configured prefix $configured"
  exit 1
fi

echo "== consumer through find_package(ovra)"
cmake -S "$here" -B "$work/cmake-consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-consumer" >/dev/null
"$work/cmake-consumer/touch"
"$work/cmake-consumer/lapack_touch"
"$work/cmake-consumer/files_touch"

echo "== consumer through pkg-config"
export PKG_CONFIG_PATH="$prefix/lib/pkgconfig:$prefix/lib64/pkgconfig:$prefix/share/pkgconfig"
echo "pkg-config: $(pkg-config --cflags --libs ovra)"
# shellcheck disable=SC2046
c++ -std=c++17 -O0 -Wall -Wextra -Wpedantic -Werror "$here/touch.cpp" $(pkg-config --cflags --libs ovra) \
  -o "$work/pkg-touch"
"$work/pkg-touch"
# Optimised, the inline members are inlined and call the library's internal routines
# directly: those must be exported too.
# shellcheck disable=SC2046
c++ -std=c++17 -O2 -Wall -Wextra -Wpedantic -Werror "$here/touch.cpp" $(pkg-config --cflags --libs ovra) \
  -o "$work/pkg-touch-O2"
"$work/pkg-touch-O2"

# The typed BLAS/LAPACK layer through its second .pc file.
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$here/lapack_touch.cpp" \
  $(pkg-config --cflags --libs ovra-lapack) -o "$work/pkg-lapack-touch"
"$work/pkg-lapack-touch"

# The file formats through ovra-files.pc.
# shellcheck disable=SC2046
c++ -std=c++17 -Wall -Wextra -Wpedantic -Werror "$here/files_touch.cpp" \
  $(pkg-config --cflags --libs ovra-files) -o "$work/pkg-files-touch"
"$work/pkg-files-touch"

echo "== checked mode in a debug consumer of the optimised library"
for compiler in c++ clang++; do
  command -v "$compiler" >/dev/null || continue
  for level in -O0 -O2; do
    # shellcheck disable=SC2046
    "$compiler" -std=c++17 "$level" -Wall -Wextra -Wpedantic -Werror "$here/checked.cpp" \
      $(pkg-config --cflags --libs ovra) -o "$work/checked"
    if "$work/checked" 2>"$work/checked.err"; then
      echo "$compiler $level: the check did not fire"; exit 1
    fi
    grep -q '^ovra: check failed: i < rows() (.*dense2D.hpp:[0-9]*, .*)$' "$work/checked.err" ||
      { echo "$compiler $level: unexpected report:"; cat "$work/checked.err"; exit 1; }
    echo "$compiler $level: $(cat "$work/checked.err")"
  done
done

echo "== exported symbols"
python3 "$here/check_exports.py" "$prefix"
# libovra_files.so exports its entry points and nothing else.
files_lib=$(find "$prefix" -name 'libovra_files.so' | head -n 1)
if nm -DC --defined-only "$files_lib" | grep -v ' ovra::detail::files::'; then
  echo "libovra_files.so exports the symbols above, outside ovra::detail::files"
  exit 1
fi
echo "libovra_files.so: $(nm -DC --defined-only "$files_lib" | wc -l) entry points, all in ovra::detail::files"
