# The installed package: CMake and pkg-config consumers, and the exported symbols.
bash tests/package/check.sh build/package
