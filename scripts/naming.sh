#!/usr/bin/env bash
# Names of our own functions and methods as .clang-tidy says (PascalCase, its
# exceptions aside), checked with clang-tidy over the sources a build's
# compile_commands.json lists; build-fuzz is read too when configured, for fuzz/.
#   scripts/naming.sh [BUILD_DIR]           lists the misnamed, fails if any
#   scripts/naming.sh --fix AREA [BUILD_DIR] renames the functions declared
#                                            under AREA/ (host, cli, ...) at
#                                            every use the builds compile
# Without clang-tidy it says so and passes.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fix=
if [ "${1:-}" = "--fix" ]; then
  fix=${2:?--fix needs an area, such as host}
  shift 2
fi
builds=("${1:-$root/build}")
[ -f "$root/build-fuzz/compile_commands.json" ] && builds+=("$root/build-fuzz")
tidy=$(command -v run-clang-tidy-14 || command -v run-clang-tidy || true)
if [ -z "$tidy" ] || ! command -v clang-tidy >/dev/null; then
  echo "naming: no clang-tidy here, names not checked" >&2
  exit 0
fi
for b in "${builds[@]}"; do
  if [ ! -f "$b/compile_commands.json" ]; then
    echo "naming: no $b/compile_commands.json (configure the build first)" >&2
    exit 1
  fi
done
# GCC's warning options unknown to clang are no reason to stop.
quiet=(-quiet -extra-arg=-Wno-unknown-warning-option)
ours="^$root/(host|cli|bench|tests|fuzz|gif|lzw|walk|meta|sink|entry|python|peers)/"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

if [ -z "$fix" ]; then
  for b in "${builds[@]}"; do
    "$tidy" -p "$b" -j8 "${quiet[@]}" "$ours" 2>/dev/null || true
  done | sed -E 's/\x1b\[[0-9;]*m//g' | { grep -E '^[^ ]+: warning: ' || true; } | sort -u >"$work/misnamed"
  if [ -s "$work/misnamed" ]; then
    echo "naming: not as .clang-tidy says (scripts/naming.sh --fix AREA renames them):" >&2
    sed "s|^$root/|  |" "$work/misnamed" >&2
    exit 1
  fi
  echo "naming: our functions as .clang-tidy says"
  exit 0
fi

# Every build's fixes, then only the renames whose declaration lies in AREA.
n=0
for b in "${builds[@]}"; do
  n=$((n + 1))
  "$tidy" -p "$b" -j8 "${quiet[@]}" -export-fixes "$work/all$n.yaml" "$ours" >/dev/null 2>&1 || true
done
mkdir "$work/apply"
python3 - "$root/$fix/" "$work" <<'PY'
import glob, sys, yaml
area, work = sys.argv[1], sys.argv[2]
names, unfixed = set(), set()
for i, path in enumerate(sorted(glob.glob(work + "/all*.yaml"))):
    with open(path) as f:
        doc = yaml.safe_load(f) or {}
    kept = [d for d in doc.get("Diagnostics") or []
            if d["DiagnosticName"] == "readability-identifier-naming"
            and d["DiagnosticMessage"]["FilePath"].startswith(area)]
    for d in kept:
        m = d["DiagnosticMessage"]
        (names if m["Replacements"] else unfixed).add((m["FilePath"], m["FileOffset"], m["Message"].split("'")[1]))
    doc["Diagnostics"] = kept
    with open(f"{work}/apply/{i}.yaml", "w") as f:
        yaml.safe_dump(doc, f)
print(f"naming: {len(names)} functions under {area} renamed")
for path, _, name in sorted(unfixed):
    print(f"naming: {path}: '{name}' left for a hand to rename (in a macro, or its new name is taken)")
PY
clang-apply-replacements "$work/apply"
