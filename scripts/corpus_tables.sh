#!/usr/bin/env bash
# The corpus tables of a build: what Wuffs, giflib and ours say of every corpus
# file (tests/corpus_tables.cpp), printed as
#   (a) the Wuffs conformance counts: agree, ours more, ours fewer, different;
#   (b) files where Wuffs or giflib report an error and ours tells nothing: it
#       opens, never aborts, every image's damage record tells a whole image
#       ended by its end code, and the walk makes no note;
#   (c) files where ours aborts, with the abort's fatal cause;
#   (d) how ours tells the files Wuffs or giflib call damaged, by what it says first.
#   scripts/corpus_tables.sh [BUILD_DIR]   (default build; GIFFILTER_CORPUS overrides the corpus)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build}
. "$root/scripts/corpus_dir.sh"
corpus=$(corpus_dir "$root")
for tool in "$build/tests/corpus-tables" "$build/tests/conformance_wuffs_test"; do
  [ -x "$tool" ] || { echo "corpus_tables.sh: no $tool (a build with tests and Wuffs is needed)" >&2; exit 1; }
done
[ -d "$corpus" ] || { echo "corpus_tables.sh: no corpus at $corpus" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$build/tests/corpus-tables" "$corpus" >"$work/peers.tsv"
"$build/tests/conformance_wuffs_test" >"$work/conformance.txt" 2>&1 || true

python3 - "$work/peers.tsv" "$work/conformance.txt" <<'PY'
import collections, re, sys
peers_tsv, conformance = sys.argv[1:3]

rows = []
for line in open(peers_tsv, encoding='utf-8', errors='replace'):
    f = line.rstrip('\n').split('\t')
    rows.append(dict(file=f[0], wuffs_error=f[1] == '1', wuffs=f[2], giflib_error=f[3] == '1', giflib=f[4],
                     open=int(f[5]), abort=int(f[6]), cause=int(f[7]), images=int(f[8]), cause_name=f[9],
                     damaged=int(f[10]), damage=f[11], notes=f[12]))

def told(r):
    '''What ours tells of a file first: its refusal, an abort, a damaged image or a note; '' for nothing.'''
    if r['open'] != 0:
        return f"open status {r['open']}"
    if r['abort'] != 0:
        return 'abort'
    if r['damaged'] > 0:
        return re.sub(r'^image \d+: | at pixel \d+|\d+ ', '', r['damage'])
    if r['notes']:
        return 'note: ' + re.sub(r' at \d+', '', r['notes'].split(', ')[0])
    return ''

counts = [0, 0, 0, 0]
for line in open(conformance, encoding='utf-8', errors='replace'):
    m = re.match(r'\s+agree (\d+), ours more (\d+), ours fewer (\d+), different (\d+)', line)
    if m:
        counts = [a + int(b) for a, b in zip(counts, m.groups())]
print(f'(a) Wuffs conformance, {sum(counts)} files: agree {counts[0]}, ours more {counts[1]}, '
      f'ours fewer {counts[2]}, different {counts[3]}')

# Files a peer calls damaged that are whole as ours reads them, with why.
whole_for_ours = {
    'pillow/hopper_zero_comment_subblocks.gif':
        'a comment extension with no sub-block, its terminator alone: well-formed; giflib refuses it',
    'pillow/issue_2811.gif':
        'minimum code size 11: codes of up to 12 bits, decoded whole with the end code; Wuffs and giflib stop at 8',
    'pygif-test-suite/max-codes.gif':
        'minimum code size 11: decoded whole to the suite\'s expected frame; Wuffs and giflib stop at 8',
}
silent = [r for r in rows if (r['wuffs_error'] or r['giflib_error']) and not told(r)]
unexplained = [r for r in silent if r['file'] not in whole_for_ours]
print(f'(b) Wuffs or giflib report an error, ours tells nothing: {len(silent)} files, '
      f'{len(silent) - len(unexplained)} of them whole as ours reads them')
for r in silent:
    why = whole_for_ours.get(r['file'], 'NOT EXPLAINED')
    print(f"  {r['file']}  -- Wuffs: {r['wuffs'] if r['wuffs_error'] else 'ok'}; giflib: {r['giflib']}; {why}")

aborted = [r for r in rows if r['abort'] != 0]
print(f'(c) ours aborts: {len(aborted)} files')
for r in aborted:
    print(f"  {r['file']}  -- abort {r['abort']}, fatal cause {r['cause']} ({r['cause_name']}), "
          f"{r['images']} image(s) started")

damaged = [r for r in rows if r['wuffs_error'] or r['giflib_error']]
print(f'(d) files Wuffs or giflib call damaged: {len(damaged)}; what ours tells first:')
for what, n in collections.Counter(told(r) or 'nothing' for r in damaged).most_common():
    print(f'  {n:4}  {what}')
PY
