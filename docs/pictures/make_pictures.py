#!/usr/bin/env python3
"""Draws the guide's pictures from the library's own answers.

layout.cpp asks ovra where its elements are (data(), segment records, diagonal iterators)
and prints JSON; this script builds and runs it against the library and turns the answers
into SVG files next to it. Nothing here knows a layout rule: every position drawn is one the
library reported.

    python3 docs/pictures/make_pictures.py                 # build ovra if needed, redraw
    python3 docs/pictures/make_pictures.py --build DIR     # use the library built in DIR
    python3 docs/pictures/make_pictures.py --check         # fail if a committed picture is stale
"""

import argparse
import json
import os
import subprocess
import sys
from html import escape

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))

CELL = 40  # cell side, in pixels
FONT = "font-family='DejaVu Sans, Helvetica, Arial, sans-serif'"
MONO = "font-family='DejaVu Sans Mono, Menlo, Consolas, monospace'"
COLOURS = ["#4c72b0", "#dd8452", "#55a868", "#c44e52", "#8172b3", "#937860"]
LIGHT = ["#c9d6ec", "#f5d5c0", "#c8e6cf", "#eec4c5", "#d8d2ea", "#e3d8cc"]
GAP = "url(#gap)"
UNSPECIFIED = "url(#unspecified)"


# ---- building and running the layout program ---------------------------------------------


def library_dir(build):
    """A directory holding libovra.so: the one given, or a Release build made here."""
    if build:
        return os.path.abspath(build)
    build = os.path.join(ROOT, "build", "pictures")
    if not os.path.exists(os.path.join(build, "build.ninja")):
        subprocess.run(["cmake", "-S", ROOT, "-B", build, "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DOVRA_BUILD_TESTS=OFF",
                        "-DOVRA_BUILD_EXAMPLES=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", build, "--target", "ovra"], check=True,
                   stdout=subprocess.DEVNULL)
    return build


def answers(libdir):
    exe = os.path.join(libdir, "ovra_layout")
    cxx = os.environ.get("CXX", "c++")
    subprocess.run([cxx, "-std=c++20", "-Wall", "-Wextra", "-Werror",
                    "-I", os.path.join(ROOT, "include"), os.path.join(HERE, "layout.cpp"),
                    "-L", libdir, "-lovra", "-Wl,-rpath," + libdir, "-o", exe], check=True)
    return json.loads(subprocess.run([exe], check=True, capture_output=True, text=True).stdout)


# ---- SVG helpers -------------------------------------------------------------------------


class Svg:
    def __init__(self, width, height, title):
        self.width, self.height, self.parts = width, height, []
        self.title = title
        self.right = 0  # the rightmost point any text reaches, estimated
        self.bottom = 0  # the lowest point anything reaches

    def fit(self, x, s, size, anchor, mono):
        # Rough glyph widths of the fonts named above; enough to keep text inside the picture.
        w = len(str(s)) * size * (0.61 if mono else 0.56)
        end = {"start": x + w, "middle": x + w / 2, "end": x}[anchor]
        self.right = max(self.right, end)

    def add(self, s):
        self.parts.append(s)

    def rect(self, x, y, w, h, fill="white", stroke="#444", width=1, dash=None, rx=0):
        self.bottom = max(self.bottom, y + h)
        d = f" stroke-dasharray='{dash}'" if dash else ""
        self.add(f"<rect x='{x}' y='{y}' width='{w}' height='{h}' rx='{rx}' fill='{fill}' "
                 f"stroke='{stroke}' stroke-width='{width}'{d}/>")

    def line(self, x1, y1, x2, y2, stroke="#444", width=1, dash=None, arrow=False):
        d = f" stroke-dasharray='{dash}'" if dash else ""
        a = " marker-end='url(#arrow)'" if arrow else ""
        self.add(f"<line x1='{x1}' y1='{y1}' x2='{x2}' y2='{y2}' stroke='{stroke}' "
                 f"stroke-width='{width}'{d}{a}/>")

    def path(self, d, stroke="#444", width=1, arrow=False):
        a = " marker-end='url(#arrow)'" if arrow else ""
        self.add(f"<path d='{d}' fill='none' stroke='{stroke}' stroke-width='{width}'{a}/>")

    def grid_labels(self, left, top, rows, cols):
        """Column labels j=… above and row labels i=… left of a grid of cells."""
        for j in range(cols):
            self.text(left + j * CELL + CELL / 2, top - 8, f"j={j}", size=11, anchor="middle",
                      fill="#555")
        for i in range(rows):
            self.text(left - 8, top + i * CELL + CELL / 2 + 4, f"i={i}", size=11, anchor="end",
                      fill="#555")

    def text(self, x, y, s, size=13, anchor="start", fill="#222", mono=False, weight="normal",
             style="normal"):
        self.fit(x, s, size, anchor, mono)
        self.bottom = max(self.bottom, y + size * 0.3)
        self.add(f"<text x='{x}' y='{y}' font-size='{size}' text-anchor='{anchor}' fill='{fill}' "
                 f"font-weight='{weight}' font-style='{style}' {MONO if mono else FONT}>"
                 f"{escape(str(s))}</text>")

    def cell(self, x, y, label, fill="white", size=13, fill_text="#222", stroke="#444",
             width=1, w=CELL, h=CELL):
        self.rect(x, y, w, h, fill=fill, stroke=stroke, width=width)
        if label != "":
            self.text(x + w / 2, y + h / 2 + size * 0.35, label, size=size, anchor="middle",
                      fill=fill_text, mono=True)

    def bracket(self, x1, x2, y, label, colour="#444", below=True):
        """A bracket spanning [x1, x2] at height y, with its label under (or over) it."""
        t = 6 if below else -6
        self.path(f"M{x1},{y - t} L{x1},{y} L{x2},{y} L{x2},{y - t}", stroke=colour, width=1.5)
        self.text((x1 + x2) / 2, y + (16 if below else -6), label, size=12, anchor="middle",
                  fill=colour)

    def legend(self, x, y, items):
        for fill, label in items:
            self.rect(x, y, 18, 18, fill=fill)
            self.text(x + 26, y + 14, label, size=12)
            y += 26
        return y

    def render(self):
        # The sizes given are first guesses; the picture ends where its content ends.
        self.width = int(max(self.width, self.right + 16))
        self.height = int(self.bottom + 16)
        head = (f"<svg xmlns='http://www.w3.org/2000/svg' width='{self.width}' "
                f"height='{self.height}' viewBox='0 0 {self.width} {self.height}'>\n"
                f"<title>{escape(self.title)}</title>\n"
                "<defs>\n"
                "<pattern id='gap' width='8' height='8' patternUnits='userSpaceOnUse' "
                "patternTransform='rotate(45)'><rect width='8' height='8' fill='#fdf1c7'/>"
                "<line x1='0' y1='0' x2='0' y2='8' stroke='#d9a400' stroke-width='3'/>"
                "</pattern>\n"
                "<pattern id='unspecified' width='8' height='8' patternUnits='userSpaceOnUse' "
                "patternTransform='rotate(45)'><rect width='8' height='8' fill='#eeeeee'/>"
                "<line x1='0' y1='0' x2='0' y2='8' stroke='#aaaaaa' stroke-width='3'/>"
                "</pattern>\n"
                "<marker id='arrow' viewBox='0 0 10 10' refX='9' refY='5' markerWidth='7' "
                "markerHeight='7' orient='auto-start-reverse'><path d='M0,0 L10,5 L0,10 z' "
                "fill='#444'/></marker>\n"
                "</defs>\n"
                f"<rect width='{self.width}' height='{self.height}' fill='white'/>\n")
        return head + "\n".join(self.parts) + "\n</svg>\n"


# ---- the pictures ------------------------------------------------------------------------


def window(d):
    """dense1D handles as windows on one shared buffer."""
    cap, handles = d["capacity"], d["handles"]
    left, top = 200, 56
    svg = Svg(left + cap * CELL + 150, top + CELL + 40 + len(handles) * 44 + 30,
              "dense1D windows on a shared buffer")
    svg.text(16, 24, "Three dense1D handles on one vector_num buffer", size=15, weight="bold")
    svg.text(left, top - 8, f"buffer positions (capacity {cap})", size=12, fill="#555")
    for p in range(cap):
        svg.cell(left + p * CELL, top, p)
    y = top + CELL + 30
    for k, h in enumerate(handles):
        x0 = left + h["start"] * CELL
        x1 = x0 + h["size"] * CELL
        xr = left + (h["start"] + h["room"]) * CELL
        svg.text(left - 12, y + 18, h["name"], size=13, anchor="end", mono=True)
        svg.rect(x0 + 2, y + 4, x1 - x0 - 4, 20, fill=COLOURS[k], stroke=COLOURS[k], rx=3)
        svg.text((x0 + x1) / 2, y + 19, f"start {h['start']}, size {h['size']}", size=11,
                 anchor="middle", fill="white")
        if xr > x1:
            svg.line(x1, y + 14, xr - 2, y + 14, stroke=COLOURS[k], width=1.5, dash="4 3")
        svg.text(xr + 6, y + 19, f"capacity() {h['room']}", size=11, fill=COLOURS[k])
        y += 44
    svg.text(16, y + 10, "Each handle reads and writes the buffer through its window: a write "
             "through one handle", size=12, fill="#555")
    svg.text(16, y + 28, "is seen by every handle whose window covers the element. capacity() "
             "is the room from the window's start.", size=12, fill="#555")
    svg.height += 18
    return svg


def growth(d):
    """Growth through one handle: only the elements before its end are carried over."""
    left, top = 210, 74
    width = left + d["after"] * CELL + 40
    svg = Svg(width, 400, "dense1D growth through a shared buffer")
    svg.text(16, 24, "Growth through a gives the shared buffer new storage,", size=15,
             weight="bold")
    svg.text(16, 44, "carrying over only the elements before a's end", size=15, weight="bold")

    def row(y, cap, handles, carried=None, title=""):
        svg.text(16, y + 25, title, size=13, weight="bold")
        for p in range(cap):
            fill = "white"
            if carried is not None:
                fill = LIGHT[2] if p < carried else UNSPECIFIED
            svg.cell(left + p * CELL, y, p, fill=fill)
        yy = y + CELL + 12
        for k, h in enumerate(handles):
            x0 = left + h["start"] * CELL
            x1 = x0 + h["size"] * CELL
            svg.text(left - 12, yy + 16, h["name"], size=12, anchor="end", mono=True)
            if carried is not None and k == 1:
                svg.text(x1 + 8, yy + 16, "same window, unspecified values", size=11,
                         fill=COLOURS[k])
            svg.rect(x0 + 2, yy + 2, x1 - x0 - 4, 20, fill=COLOURS[k], stroke=COLOURS[k], rx=3)
            svg.text((x0 + x1) / 2, yy + 17, f"start {h['start']}, size {h['size']}", size=11,
                     anchor="middle", fill="white")
            yy += 30
        return yy

    y = row(top, d["before"], d["handles_before"], title=f"before (capacity {d['before']})")
    y = row(y + 30, d["after"], d["handles_after"], carried=d["carried"],
            title=f"after (capacity {d['after']})")
    y = svg.legend(left, y + 14, [(LIGHT[2], f"carried over: positions 0 … {d['carried'] - 1}, "
                                              "before a's end"),
                                  (UNSPECIFIED, "not carried over: unspecified, although b's "
                                                "window still covers positions "
                                                f"{d['handles_after'][1]['start']} … "
                                                f"{d['handles_after'][1]['start'] + d['handles_after'][1]['size'] - 1}")])
    svg.height = y + 10
    return svg


def sub_matrix(d):
    """A sub_matrix view: its extent, its entries and the gap elements between its columns."""
    v = d["view"]
    rows, cols, size = d["rows"], d["cols"], d["size"]
    inside = set(v["positions"])
    extent = set(range(v["offset"], v["offset"] + v["extent"]))

    def fill(p):
        if p in inside:
            return LIGHT[0]
        if p in extent:
            return GAP
        return "white"

    left, top = 80, 70
    strip_top = top + rows * CELL + 80
    svg = Svg(max(left + size * CELL + 40, 760), strip_top + CELL + 190,
              "sub_matrix view extent and gap elements")
    svg.text(16, 24, f"m.sub_matrix({v['i0']}, {v['j0']}, {v['rows']}, {v['cols']}) of a "
             f"{rows} x {cols} matrix (ld {d['ld']})", size=15, weight="bold")
    svg.text(left, top - 26, "the matrix m: each cell shows its buffer position", size=12,
             fill="#555")
    svg.grid_labels(left, top, rows, cols)
    for p in range(size):
        i, j = d["element_row"][p], d["element_col"][p]
        svg.cell(left + j * CELL, top + i * CELL, p, fill=fill(p))
    # The view's entries get a strong outline.
    svg.rect(left + v["j0"] * CELL, top + v["i0"] * CELL, v["cols"] * CELL, v["rows"] * CELL,
             fill="none", stroke=COLOURS[0], width=3)

    lx = left + cols * CELL + 50
    svg.legend(lx, top, [(LIGHT[0], f"the view's {v['entries']} entries ({v['rows']} x "
                                    f"{v['cols']})"),
                         (GAP, "gap elements: inside the view's extent, not in the view"),
                         ("white", "outside the view's extent")])
    svg.text(lx, top + 100, f"view: rows() {v['rows']}, cols() {v['cols']}, ld() {v['ld']}",
             size=12, mono=True)
    svg.text(lx, top + 118, f"data() = m.data() + {v['offset']}", size=12, mono=True)
    svg.text(lx, top + 136, f"size() = {v['rows']} + {v['ld']} x ({v['cols']} - 1) = "
             f"{v['extent']}", size=12, mono=True)

    svg.text(left, strip_top - 12, "the same buffer, position by position", size=12,
             fill="#555")
    for p in range(size):
        svg.cell(left + p * CELL, strip_top, p, fill=fill(p))
    x0 = left + v["offset"] * CELL
    x1 = x0 + v["extent"] * CELL
    svg.bracket(x0, x1, strip_top + CELL + 14, f"extent: size() = {v['extent']} elements from "
                "data()", colour=COLOURS[0])
    # Column starts, ld apart.
    for c in range(v["cols"]):
        x = x0 + c * v["ld"] * CELL + CELL / 2
        svg.line(x, strip_top - 40, x, strip_top - 2, arrow=True)
        svg.text(x + 4, strip_top - 44, f"column {c}", size=11)
    svg.text(left, strip_top + CELL + 70, "BLAS takes the view as it is: pointer data(), "
             f"leading dimension ld() = {v['ld']}. Gap elements are never read or written",
             size=12, fill="#555")
    svg.text(left, strip_top + CELL + 88, "through the view's entries, but as_vector() and "
             "overlaps() see the whole extent.", size=12, fill="#555")
    return svg


def packed(d):
    """Positions of the packed upper triangle for one n."""
    n, count = d["n"], d["entries"]
    where = {(d["row"][p], d["col"][p]): p for p in range(count)}
    diagonal = set(d["diagonal"])
    left, top = 80, 70
    strip_top = top + n * CELL + 70
    svg = Svg(max(left + count * CELL + 60, 700), strip_top + CELL + 110,
              f"packed symmetric layout for n = {n}")
    svg.text(16, 24, f"symmetric_full<T>({n}): {count} entries, the upper triangle column by "
             "column", size=15, weight="bold")
    svg.text(left, top - 26, "entry (i, j) → its position in the packed run", size=12,
             fill="#555")
    svg.grid_labels(left, top, n, n)
    for i in range(n):
        for j in range(n):
            if (i, j) in where:
                p = where[(i, j)]
                svg.cell(left + j * CELL, top + i * CELL, p, fill=LIGHT[j % len(LIGHT)],
                         width=2.5 if p in diagonal else 1)
            else:  # the lower triangle is the stored (j, i)
                svg.cell(left + j * CELL, top + i * CELL, where[(j, i)], fill="#f4f4f4",
                         fill_text="#999")
    lx = left + n * CELL + 40
    svg.text(lx, top + 10, "coloured: stored entries (i ≤ j); grey: (i, j) with i > j is", size=12)
    svg.text(lx, top + 28, "the stored (j, i); bold: the diagonal", size=12)
    svg.text(lx, top + 56, "column j holds rows 0 … j (j + 1 entries)", size=12, mono=True)
    svg.text(lx, top + 74, "and starts at position j(j+1)/2", size=12, mono=True)
    svg.text(lx, top + 102, "The first m(m+1)/2 entries are the leading", size=12)
    svg.text(lx, top + 120, "m x m block: sub_matrix(m) is a prefix.", size=12)

    svg.text(left, strip_top - 12, "the packed run, as LAPACK's 'U' packed storage (dpptrf, "
             "dspmv, ...) expects it", size=12, fill="#555")
    for p in range(count):
        i, j = d["row"][p], d["col"][p]
        svg.cell(left + p * CELL, strip_top, p, fill=LIGHT[j % len(LIGHT)],
                 width=2.5 if p in diagonal else 1)
        svg.text(left + p * CELL + CELL / 2, strip_top + CELL + 16, f"({i},{j})", size=10,
                 anchor="middle", mono=True, fill="#555")
    p = 0
    for j in range(n):
        x0 = left + p * CELL
        p += sum(1 for q in range(count) if d["col"][q] == j)
        svg.bracket(x0 + 3, left + p * CELL - 3, strip_top + CELL + 34, f"col {j}",
                    colour=COLOURS[j % len(COLOURS)])
    return svg


def diagonal(d):
    """The strided diagonal walk and the counted diagonal of a wide matrix."""
    rows, cols, ld = d["rows"], d["cols"], d["ld"]
    raw, counted = set(d["raw"]), set(d["counted"])
    left, top = 80, 70
    size = ld * cols
    strip_top = top + rows * CELL + 90
    svg = Svg(max(left + (size + 1) * CELL + 60, 760), strip_top + CELL + 120,
              "diagonal walks of a wide matrix")
    svg.text(16, 24, f"The diagonal of a {rows} x {cols} dense2D (ld {ld}): stride "
             f"{d['stride']}, end at position {d['end']}", size=15, weight="bold")

    def fill(p):
        if p in counted:
            return LIGHT[2]
        if p in raw:
            return LIGHT[3]
        return "white"

    svg.grid_labels(left, top, rows, cols)
    for i in range(rows):
        for j in range(cols):
            p = i + j * ld
            svg.cell(left + j * CELL, top + i * CELL, p, fill=fill(p))
    lx = left + cols * CELL + 40
    svg.legend(lx, top, [(LIGHT[2], f"ovra::diagonal(m): exactly the dim() = {d['dim']} "
                                    "diagonal entries"),
                         (LIGHT[3], "also reached by it < diagonal_end(): not on the "
                                    "diagonal")])
    for p in range(size):
        svg.cell(left + p * CELL, strip_top, p, fill=fill(p))
    svg.cell(left + size * CELL, strip_top, "end", fill="white", stroke="#999", size=11,
             fill_text="#999")
    steps = sorted(raw)
    for a, b in zip(steps, steps[1:]):
        xa, xb = left + a * CELL + CELL / 2, left + b * CELL + CELL / 2
        svg.path(f"M{xa},{strip_top - 2} Q{(xa + xb) / 2},{strip_top - 40} {xb},{strip_top - 4}",
                 arrow=True)
    svg.text(left, strip_top + CELL + 24, "diagonal_begin() steps by ld + 1 and "
             "diagonal_end() is the past-the-end position, which the stride need not reach: a "
             "walk", size=12, fill="#555")
    svg.text(left, strip_top + CELL + 42, "must stop at it < end, and with more columns than "
             "rows + 1 it runs past the diagonal. ovra::diagonal (ovra/ranges.hpp)", size=12,
             fill="#555")
    svg.text(left, strip_top + CELL + 60, "counts dim() entries instead, so standard "
             "algorithms can use it.", size=12, fill="#555")
    return svg


PICTURES = {
    "dense1D_window.svg": ("window", window),
    "dense1D_growth.svg": ("growth", growth),
    "dense2D_sub_matrix.svg": ("sub_matrix", sub_matrix),
    "symmetric_packed.svg": ("packed", packed),
    "diagonal_walk.svg": ("diagonal", diagonal),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", help="a build directory that holds libovra.so")
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed pictures instead of writing them")
    args = parser.parse_args()
    data = answers(library_dir(args.build))
    stale = []
    for name, (key, draw) in PICTURES.items():
        svg = draw(data[key]).render()
        path = os.path.join(HERE, name)
        if args.check:
            old = open(path, encoding="utf-8").read() if os.path.exists(path) else ""
            if old != svg:
                stale.append(name)
        else:
            with open(path, "w", encoding="utf-8") as f:
                f.write(svg)
            print("wrote", os.path.relpath(path, ROOT))
    if stale:
        print("stale pictures (run docs/pictures/make_pictures.py):", ", ".join(stale))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
