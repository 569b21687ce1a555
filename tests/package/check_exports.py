#!/usr/bin/env python3
"""Checks the dynamic symbol table of an installed libovra against the published
instantiation set: every family instantiated for exactly its listed arguments, nothing
exported outside the ovra namespace, and every symbol of an earlier release still exported
(exports.txt beside this script, one mangled name a line: the set may grow, never shrink).

usage: check_exports.py PREFIX
"""
import glob
import os
import re
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import instantiation_set  # noqa: E402  (the published set, read from the installed header)

# family -> the header that brings it
HEADERS = {"Ptr": "memory.hpp", "vector_num": "vector_num.hpp", "dense1D": "dense1D.hpp",
           "dense2D": "dense2D.hpp", "symmetric_full": "symmetric.hpp",
           "vector_fixed": "fixed.hpp", "matrix_fixed": "fixed.hpp",
           "symmetric_fixed": "symmetric.hpp"}


def published_families(include):
    """family -> the argument lists it is published for, spelled as `nm -C` prints them."""
    with open(os.path.join(include, "detail", "instantiations.hpp")) as f:
        names = instantiation_set.published(f.read())
    families = {family: set() for family in HEADERS}
    for name in names:
        family, _, args = name.partition("<")
        args = re.sub(r"\b(\d+)\b", r"\1u", args[:-1])
        args = re.sub(r"\b(vector_num|kelt::)", r"ovra::\1", args)
        families[family].add(args.replace(">>", "> >"))
    return families


def template_args(name, start):
    """The text between the '<' at start and its matching '>'."""
    depth = 0
    for i in range(start, len(name)):
        if name[i] == "<":
            depth += 1
        elif name[i] == ">":
            depth -= 1
            if depth == 0:
                return name[start + 1:i]
    return None


def main():
    prefix = sys.argv[1]
    libs = glob.glob(os.path.join(prefix, "lib*", "libovra.so")) + glob.glob(
        os.path.join(prefix, "lib", "*", "libovra.so"))
    if not libs:
        sys.exit(f"no libovra.so under {prefix}")
    out = subprocess.run(["nm", "-DC", "--defined-only", libs[0]], check=True,
                         capture_output=True, text=True).stdout
    symbols = [line.split(" ", 2)[2] for line in out.splitlines() if line.count(" ") >= 2]
    problems = []
    allowed = re.compile(r"^((vtable|typeinfo|typeinfo name) for )?ovra::")
    for s in symbols:
        if not allowed.match(s):
            problems.append(f"exported outside ovra: {s}")

    include = os.path.join(prefix, "include", "ovra")
    families = published_families(include)
    seen = {family: set() for family in families}
    pattern = re.compile(r"ovra::(" + "|".join(families) + r")<")
    for s in symbols:
        for m in pattern.finditer(s):
            args = template_args(s, m.end() - 1)
            if args is not None:
                seen[m.group(1)].add(args)

    for family, published in families.items():
        if not os.path.exists(os.path.join(include, HEADERS[family])):
            continue
        published = {a.strip() for a in published}
        found = {a.strip() for a in seen[family]}
        for args in sorted(published - found):
            problems.append(f"missing: ovra::{family}<{args}>")
        # Any other argument list is an instantiation outside the published set.
        for args in sorted(found - published):
            problems.append(f"not published: ovra::{family}<{args}>")

    baseline = os.path.join(os.path.dirname(os.path.abspath(__file__)), "exports.txt")
    if os.path.exists(baseline):
        mangled = subprocess.run(["nm", "-D", "--defined-only", libs[0]], check=True,
                                 capture_output=True, text=True).stdout
        now = {line.split()[-1] for line in mangled.splitlines() if line.strip()}
        with open(baseline) as f:
            before = {line.strip() for line in f if line.strip()}
        for name in sorted(before - now):
            problems.append(f"no longer exported: {name}")

    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print(f"exports: {len(symbols)} symbols, all in ovra, every published instantiation present")


if __name__ == "__main__":
    main()
