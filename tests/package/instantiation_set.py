"""Reads the published instantiation set from ovra/detail/instantiations.hpp, the one place
where it is written, and checks that the README's table, and every other document that
shows the table (the guide's first page), agrees with it.

    python3 instantiation_set.py README.md include/ovra/detail/instantiations.hpp [DOC ...]
"""
import itertools
import re
import sys

# The families each list of the header is expanded for, as the headers expand it.
FAMILIES = {
    "OVRA_ELEMENT_TYPES": ["vector_num<{0}, 8>", "Ptr<vector_num<{0}, 8>>", "dense1D<{0}, 8>",
                           "dense2D<{0}>", "symmetric_full<{0}>"],
    "OVRA_VECTOR_FIXED_SET": ["vector_fixed<{0}, {1}>"],
    "OVRA_MATRIX_FIXED_SET": ["matrix_fixed<{0}, {1}, {2}>"],
    "OVRA_SYMMETRIC_FIXED_SET": ["symmetric_fixed<{0}, {1}>"],
}
# Published outside the lists: the shared base's pointer (ovra/memory.hpp).
FIXED_MEMBERS = ["Ptr<kelt::ref_counted>"]


def lists(header_text):
    """{list name: [argument tuples]} for every list of the header."""
    found = {}
    for m in re.finditer(r"^#define (OVRA_\w+)\(X\)((?:.*\\\n)*.*)$", header_text, re.M):
        items = re.findall(r"\bX\(([^()]*)\)", m.group(2))
        found[m.group(1)] = [tuple(a.strip() for a in item.split(",")) for item in items]
    return found


def published(header_text):
    """Every published instantiation, spelled as in the sources (`dense1D<int, 8>`)."""
    names = set(FIXED_MEMBERS)
    found = lists(header_text)
    for name, patterns in FAMILIES.items():
        if name not in found:
            raise SystemExit(f"the header has no list {name}")
        for args in found[name]:
            names.update(p.format(*args) for p in patterns)
    return names


def readme_table(readme_text):
    """The instantiations the README's table (the one headed family | element types |
    sizes) names: every row's families, each for the row's element types and shapes."""
    names = set()
    in_table = False
    for line in readme_text.splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")]
        if cells == ["family", "element types", "sizes"]:
            in_table = True
            continue
        if in_table and not line.startswith("|"):
            break
        if not in_table or not cells[0].startswith("`"):
            continue
        families = re.findall(r"`([^`]+)`", cells[0])
        types = re.findall(r"`([^`]+)`", cells[1]) or [None]
        shapes = cells[2]
        if shapes.startswith("N ="):
            extra = [(n.strip(),) for n in shapes[3:].split(",")]
        elif shapes.startswith("(M, N) ="):
            extra = [tuple(p.split(", ")) for p in re.findall(r"\((\d+, \d+)\)", shapes)]
        else:
            extra = [()]
        for family, t, e in itertools.product(families, types, extra):
            if t is None:
                names.add(family)
                continue
            spelled = family.replace("<T", "<" + t)
            for symbol, value in zip(("M", "N") if len(e) == 2 else ("N",), e):
                spelled = re.sub(rf"\b{symbol}\b", value, spelled)
            names.add(spelled)
    return names


def main():
    readme, header, others = sys.argv[1], sys.argv[2], sys.argv[3:]
    with open(header) as f:
        want = published(f.read())
    problems = []
    for doc in [readme] + others:
        with open(doc) as f:
            have = readme_table(f.read())
        problems += [f"{doc}: in the set but not in the table: {n}" for n in sorted(want - have)]
        problems += [f"{doc}: in the table but not in the set: {n}" for n in sorted(have - want)]
    if problems:
        print("\n".join(problems))
        sys.exit(1)
    print(f"the tables of {', '.join([readme] + others)} list the published set: "
          f"{len(want)} instantiations")


if __name__ == "__main__":
    main()
