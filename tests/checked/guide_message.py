#!/usr/bin/env python3
"""The guide's example of a failed check is what a check prints: the condition, and the
header and line of the check (docs/index.md shows the installed path, /usr/include/ovra).

usage: guide_message.py COMPILER INCLUDE_DIR LIBRARY GUIDE [FLAG ...]
(FLAGs are the build's own, such as its sanitizers, for compiling against LIBRARY)
"""
import os
import re
import subprocess
import sys
import tempfile

SOURCE = r'''
#include <ovra/dense2D.hpp>
int main() {
  ovra::dense2D<double> a(2, 2);
  return a(2, 0) > 0;
}
'''


def main():
    compiler, include, library, guide = sys.argv[1:5]
    flags = sys.argv[5:]
    with tempfile.TemporaryDirectory() as tmp:
        program = os.path.join(tmp, "check")
        subprocess.run([compiler, "-std=c++17", "-O0", "-DOVRA_CHECKED=1", "-x", "c++", "-",
                        "-I", include, *flags, "-x", "none", library, "-o", program], input=SOURCE,
                       text=True, check=True)
        run = subprocess.run([program], capture_output=True, text=True,
                             env=dict(os.environ, LD_LIBRARY_PATH=os.path.dirname(library)))
    if run.returncode == 0:
        sys.exit("the out-of-range a(i, j) passed its check")
    reports = [line for line in run.stderr.splitlines() if line.startswith("ovra: check failed:")]
    if len(reports) != 1:
        sys.exit(f"expected one report of a failed check, the program printed:\n{run.stderr}")
    printed = reports[0]
    for spelling in (os.path.abspath(include), include.rstrip("/")):
        printed = printed.replace(spelling + "/ovra/", "/usr/include/ovra/")
    # The function's spelling is the compiler's own; the rest must agree to the letter.
    printed = printed.split(", ", 1)[0]
    with open(guide) as f:
        shown = [line for line in f.read().splitlines() if line.startswith("ovra: check failed:")]
    if len(shown) != 1:
        sys.exit(f"{guide}: expected one example of a failed check, found {len(shown)}")
    if not shown[0].startswith(printed + ", "):
        sys.exit(f"{guide} shows\n  {shown[0]}\nbut the check prints\n  {printed}, ...")
    print(printed)


if __name__ == "__main__":
    main()
