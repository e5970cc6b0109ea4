# A C host shown in a Markdown page is the file the install test compiles: the code block
# after the marker line that names the file. Fails when the two have drifted
# apart.
# Usage: sh readme_example.sh PAGE.md tests/install/cmake_host/FILE.c
set -eu
readme=$1 source=$2
tmp=$(mktemp "${TMPDIR:-/tmp}/giffilter-readme.XXXXXX")
trap 'rm -f "$tmp"' EXIT
# The code block right after the marker line that names the file.
awk -v marker="<!-- tests/install/cmake_host/$(basename "$source") -->" '
  $0 == marker { armed = 1; next }
  armed && !inside && /^```c$/ { inside = 1; next }
  inside && /^```$/ { exit }
  inside { print }
' "$readme" >"$tmp"
[ -s "$tmp" ] || { echo "FAIL: no C block after the $(basename "$source") marker in $readme" >&2; exit 1; }
diff -u "$source" "$tmp" >&2 || { echo "FAIL: the example in $readme and $source differ" >&2; exit 1; }
