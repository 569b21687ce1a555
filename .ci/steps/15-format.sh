# Every tracked C++ source follows .clang-format.
bash tools/check-format.sh
