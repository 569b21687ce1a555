#!/usr/bin/env python3
"""Shows that element access costs nothing out of checked mode: compiled optimised with
NDEBUG, `a(i, j)` of a dense2D is the bare load (no test, no call, no branch), and with the
checks on the same function does test and call the report. Prints both listings.

usage: bare_load.py COMPILER INCLUDE_DIR
"""
import re
import subprocess
import sys

SOURCE = r'''
#include <ovra/dense2D.hpp>
extern "C" double element(ovra::dense2D<double> const& a, unsigned int i, unsigned int j) {
  return a(i, j);
}
'''


def listing(compiler, include, flags):
    out = subprocess.run([compiler, "-std=c++17", "-O2", "-S", "-o", "-", "-x", "c++", "-",
                          "-I", include, "-fno-asynchronous-unwind-tables"] + flags,
                         input=SOURCE, capture_output=True, text=True, check=True).stdout
    body = re.split(r"\nelement:[^\n]*\n", out, maxsplit=1)[1]
    body = re.split(r"\n\s*\.(size|cfi_endproc)\b|\n\.Lfunc_end", body, maxsplit=1)[0]
    return [line.strip() for line in body.splitlines()
            if line.strip() and not line.strip().startswith((".", "#"))]


def main():
    compiler, include = sys.argv[1], sys.argv[2]
    release = listing(compiler, include, ["-DNDEBUG"])
    checked = listing(compiler, include, ["-DOVRA_CHECKED=1"])
    print("release:\n  " + "\n  ".join(release))
    print("checked:\n  " + "\n  ".join(checked))
    branches = [l for l in release if re.match(r"(call|jmp|j[a-z]+|ud2)\b", l)]
    problems = []
    if branches:
        problems.append(f"release code branches or calls: {branches}")
    if not any(l.startswith("ret") for l in release):
        problems.append("release code has no return: the listing was not found")
    if not any("check_failed" in l for l in checked):
        problems.append("checked code does not call the report: the comparison shows nothing")
    if problems:
        sys.exit("\n".join(problems))
    print(f"release a(i, j): {len(release)} instructions, no branch and no call")


if __name__ == "__main__":
    main()
