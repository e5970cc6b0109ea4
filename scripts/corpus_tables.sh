#!/usr/bin/env bash
# The corpus tables of a build: what Wuffs, giflib and ours say of every corpus
# file (tests/corpus_tables.cpp) beside `giffilter info --json`, printed as
#   (a) the Wuffs conformance counts: agree, ours more, ours fewer, different;
#   (b) files where Wuffs or giflib report an error and ours tells nothing: no
#       warning, "ok", every image ended by a normal break, no damage or note;
#   (c) files where ours aborts, with the abort's fatal cause.
#   scripts/corpus_tables.sh [BUILD_DIR]   (default build; GIFFILTER_CORPUS overrides the corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
. "$root/scripts/corpus_dir.sh"
corpus=$(corpus_dir "$root")
for tool in "$build/tests/corpus-tables" "$build/giffilter" "$build/tests/conformance_wuffs_test"; do
  [ -x "$tool" ] || { echo "corpus_tables.sh: no $tool (a build with tests and Wuffs is needed)" >&2; exit 1; }
done
[ -d "$corpus" ] || { echo "corpus_tables.sh: no corpus at $corpus" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/corpus-tables" "$corpus" >"$work/peers.tsv"
"$build/tests/conformance_wuffs_test" >"$work/conformance.txt" 2>&1 || true

python3 - "$corpus" "$build/giffilter" "$work/peers.tsv" "$work/conformance.txt" <<'PY'
import json, os, re, subprocess, sys
corpus, tool, peers_tsv, conformance = sys.argv[1:5]

rows = []
for line in open(peers_tsv, encoding='utf-8', errors='replace'):
    f = line.rstrip('\n').split('\t')
    rows.append(dict(file=f[0], wuffs_error=f[1] == '1', wuffs=f[2], giflib_error=f[3] == '1', giflib=f[4],
                     open=int(f[5]), abort=int(f[6]), cause=int(f[7]), images=int(f[8]), cause_name=f[9]))

# The tool's own report, one JSON line per file, in the order given.
reports = {}
paths = [os.path.join(corpus, r['file']) for r in rows]
for start in range(0, len(paths), 200):
    chunk = paths[start:start + 200]
    out = subprocess.run([tool, 'info', '--json', *chunk], capture_output=True, text=True, errors='replace').stdout
    for path, line in zip(chunk, out.splitlines()):
        reports[os.path.relpath(path, corpus)] = json.loads(line)

def tells_nothing(report):
    if report is None:
        return False
    if not report.get('ok') or report.get('warnings') or report.get('notes'):
        return False
    return all(i.get('ended') in ('next image', 'end of file') and not i.get('damage') for i in report['images'])

counts = [0, 0, 0, 0]
for line in open(conformance, encoding='utf-8', errors='replace'):
    m = re.match(r'\s+agree (\d+), ours more (\d+), ours fewer (\d+), different (\d+)', line)
    if m:
        counts = [a + int(b) for a, b in zip(counts, m.groups())]
print(f'(a) Wuffs conformance, {sum(counts)} files: agree {counts[0]}, ours more {counts[1]}, '
      f'ours fewer {counts[2]}, different {counts[3]}')

silent = [r for r in rows if (r['wuffs_error'] or r['giflib_error']) and tells_nothing(reports.get(r['file']))]
print(f'(b) Wuffs or giflib report an error, ours tells nothing: {len(silent)} files')
for r in silent:
    print(f"  {r['file']}  -- Wuffs: {r['wuffs'] if r['wuffs_error'] else 'ok'}; giflib: {r['giflib']}")

aborted = [r for r in rows if r['abort'] != 0]
print(f'(c) ours aborts: {len(aborted)} files')
for r in aborted:
    print(f"  {r['file']}  -- abort {r['abort']}, fatal cause {r['cause']} ({r['cause_name']}), "
          f"{r['images']} image(s) started")
PY
