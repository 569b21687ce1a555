# The README's first command: the optimised library and the main example. Then the same
# build as on a machine with only the packages of `./setup.sh core` (the compiler, CMake and
# Ninja): BLAS, LAPACK and Eigen hidden from CMake, the tour must still build and pass.
cmake --workflow --preset tour
core=build/tour-core
rm -rf "$core"
cmake -S . -B "$core" -G Ninja -DCMAKE_BUILD_TYPE=Release -DOVRA_BUILD_TESTS=OFF -DOVRA_WERROR=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_BLAS=ON -DCMAKE_DISABLE_FIND_PACKAGE_LAPACK=ON \
  -DCMAKE_DISABLE_FIND_PACKAGE_Eigen3=ON >/dev/null
cmake --build "$core" --target tour >/dev/null
ctest --test-dir "$core" -R '^example_tour$' --no-tests=error --output-on-failure | tail -1
echo "tour: builds and runs with the core packages alone"
