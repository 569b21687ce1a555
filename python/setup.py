"""Builds the ovra library and the `_ovra` module with CMake for pip (see pyproject.toml).

The checkout's CMake project is configured for the interpreter that runs pip, with the
package laid out flat: `libovra.so` beside the module, which finds it through $ORIGIN. The
staged install's package folder becomes the wheel's `ovra`.
"""

import os
import re
import shutil
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


def version():
    config = (ROOT / "include" / "ovra" / "config.hpp").read_text()
    parts = [re.search(rf"#define OVRA_VERSION_{p} (\d+)", config).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    return ".".join(parts)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = Path(self.build_temp).resolve() / "cmake"
        stage = Path(self.build_temp).resolve() / "stage"
        package = Path(self.get_ext_fullpath(ext.name)).resolve().parent
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", str(min(os.cpu_count() or 1, 6)))
        try:  # the pybind11 that this interpreter imports, when it says where its CMake files are
            import pybind11
            found = [f"-Dpybind11_DIR={pybind11.get_cmake_dir()}"]
        except (ImportError, AttributeError):
            found = []
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), *found,
                        "-DCMAKE_BUILD_TYPE=Release",
                        "-DOVRA_BUILD_TESTS=OFF", "-DOVRA_BUILD_EXAMPLES=OFF",
                        "-DOVRA_BUILD_BENCHMARKS=OFF", "-DOVRA_BUILD_PYTHON=ON",
                        f"-DPython_EXECUTABLE={sys.executable}",
                        "-DOVRA_PYTHON_INSTALL_DIR=ovra", "-DCMAKE_INSTALL_LIBDIR=ovra"],
                       check=True)
        subprocess.run(["cmake", "--build", str(build), "-j", jobs], check=True)
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.run(["cmake", "--install", str(build), "--prefix", str(stage)], check=True,
                       stdout=subprocess.DEVNULL)
        package.mkdir(parents=True, exist_ok=True)
        for item in (stage / "ovra").iterdir():
            # The module and the library under its soname; the link-time names, the CMake
            # and pkg-config files are for C++ users.
            if item.name.startswith("_ovra") or re.fullmatch(r"libovra\.so\.\d+", item.name):
                shutil.copy2(item, package / item.name, follow_symlinks=True)


setup(version=version(), ext_modules=[Extension("ovra._ovra", sources=[])],
      cmdclass={"build_ext": CMakeBuild})
