# The API reference and the guide: Doxygen HTML, every warning an error; the guide's pictures
# redrawn from the library's answers and compared with the committed ones.
python3 docs/pictures/make_pictures.py --check

# The benchmark report and the README's figures are what the stored results render to;
# the runner's pinning and rendering hold on small machines.
python3 benchmarks/run.py --check
python3 -m unittest discover -s benchmarks -p "test_*.py"

rm -rf build/docs
doxygen docs/Doxyfile  # WARN_AS_ERROR = FAIL_ON_WARNINGS: any warning fails this step
test -f build/docs/html/index.html

# The reference documents every class member: EXTRACT_ALL mutes Doxygen's undocumented
# warnings, so a second pass without it checks for them (WARN_AS_ERROR still applies).
(cat docs/Doxyfile; echo "EXTRACT_ALL = NO"; echo "OUTPUT_DIRECTORY = build/docs-check") | doxygen -

# The line counts on the comparison page are the examples' own (blank and comment lines
# not counted), and ovra's stays within 1.2 times Eigen's.
declare -A lines
for example in least_squares least_squares_eigen; do
  lines[$example]=$(grep -cvE '^\s*(//.*)?$' "examples/$example.cpp")
  grep -q "\`$example.cpp\`: ${lines[$example]} lines" docs/coming_from.md ||
    { echo "docs/coming_from.md: $example.cpp has ${lines[$example]} lines"; exit 1; }
done
if (( lines[least_squares] * 5 > lines[least_squares_eigen] * 6 )); then
  echo "least_squares.cpp: ${lines[least_squares]} lines, over 1.2 times Eigen's ${lines[least_squares_eigen]}"
  exit 1
fi
echo "least squares: ovra ${lines[least_squares]} lines, Eigen ${lines[least_squares_eigen]}"

# Every picture a guide page shows made it into the HTML.
grep -ho 'pictures/[A-Za-z0-9_]*\.svg' docs/*.md | sort -u | while read -r picture; do
  test -f "build/docs/html/$(basename "$picture")" || { echo "missing in the HTML: $picture"; exit 1; }
done
echo "docs: build/docs/html/index.html"

# The guide's table of the reasons for false names every member that answers a request with
# a bool, class by class.
python3 - <<'PY'
import re, sys
table = open("docs/growth.md").read().split("## Which `false` is which")[1].split("\n## ")[0]
rows = {}
for line in table.splitlines():
    m = re.match(r"\| `(\w+)::", line)
    if m:
        rows.setdefault(m.group(1), "")
        rows[m.group(1)] += line.split("|")[1]
missing = []
for header, cls in [("vector_num", "vector_num"), ("dense1D", "dense1D"), ("dense2D", "dense2D"),
                    ("symmetric", "symmetric_full")]:
    text = open(f"include/ovra/{header}.hpp").read()
    for name in sorted(set(re.findall(r"\[\[nodiscard\]\] bool (\w+)\(", text))):
        if not re.search(rf"\b{name}\b", rows.get(cls, "")):
            missing.append(f"{cls}::{name}")
if missing:
    sys.exit("docs/growth.md: the table of reasons for false lacks " + ", ".join(missing))
print("docs: every bool member's reasons for false are in the guide's table")
PY
