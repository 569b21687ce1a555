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
# not counted).
for example in least_squares least_squares_eigen; do
  lines=$(grep -cvE '^\s*(//.*)?$' "examples/$example.cpp")
  grep -q "\`$example.cpp\`: $lines lines" docs/coming_from.md ||
    { echo "docs/coming_from.md: $example.cpp has $lines lines"; exit 1; }
done

# Every picture a guide page shows made it into the HTML.
grep -ho 'pictures/[A-Za-z0-9_]*\.svg' docs/*.md | sort -u | while read -r picture; do
  test -f "build/docs/html/$(basename "$picture")" || { echo "missing in the HTML: $picture"; exit 1; }
done
echo "docs: build/docs/html/index.html"
