#!/usr/bin/env bash
# What render --coalesce writes over the corpus, held against another build's
# frames and against ffmpeg's. Installs Debian's ffmpeg and python3-pil when
# missing (as root; otherwise prints the command) and decodes every PNG with
# Debian's own python3.
#   scripts/frames_check.sh render BUILD DIR        render --coalesce the corpus into DIR, timed (6 jobs)
#   scripts/frames_check.sh same DIR_A DIR_B          every frame in both: equal RGBA? (lists the rest)
#   scripts/frames_check.sh ffmpeg BUILD DIR         on the files giflib reads whole (BUILD's corpus-tables):
#                                                    DIR's frames against ffmpeg -fps_mode passthrough's
# A pixel clear in both (alpha 0) is equal whatever its colour; GIFFILTER_CORPUS overrides the corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/scripts/corpus_dir.sh"
. "$root/scripts/install_packages.sh"
corpus=$(corpus_dir "$root")
py=/usr/bin/python3

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
"$py" -c 'import PIL' 2>/dev/null || need+=(python3-pil)
install_packages frames_check.sh "${need[@]}"

case ${1:-} in
render)
  build=$2 out=$3
  rm -rf "$out" && mkdir -p "$out"
  start=$(date +%s.%N)
  "$build/giffilter" render --coalesce -j6 -o "$out" "$corpus/" >"$out.out" 2>"$out.err" || true
  end=$(date +%s.%N)
  echo "render --coalesce -j6: $(echo "$end - $start" | bc) s, $(find "$out" -type f | wc -l) PNGs," \
    "$(grep -c 'past the limit' "$out.err" || true) files past the canvas limit"
  ;;
same | ffmpeg)
  mode=$1
  if [ "$mode" = ffmpeg ]; then
    "$2/tests/corpus-tables" "$corpus" 2>/dev/null | awk -F'\t' '$5 == "ok" { print $1 }' >"$3.clean"
  fi
  "$py" - "$mode" "$corpus" "$2" "$3" <<'PY'
import multiprocessing, os, re, subprocess, sys, tempfile
from PIL import Image

mode, corpus, a, b = sys.argv[1:5]

def rgba(path):
    with Image.open(path) as im:
        return im.size, im.convert('RGBA').tobytes()

def equal(x, y):
    if x[0] != y[0]:
        return False
    p, q = x[1], y[1]
    if p == q:
        return True
    for i in range(0, len(p), 4):
        if p[i:i + 4] != q[i:i + 4] and not (p[i + 3] == 0 and q[i + 3] == 0):
            return False
    return True

def frames(folder):
    # stem -> {k: path} for every NAME-frame-K.png under folder
    out = {}
    for d, _, fs in os.walk(folder):
        for f in fs:
            m = re.fullmatch(r'(.*)-frame-(\d+)\.png', f)
            if m:
                out.setdefault(os.path.relpath(os.path.join(d, m.group(1)), folder), {})[int(m.group(2))] = os.path.join(d, f)
    return out

def same_file(job):
    stem, fa, fb = job
    if sorted(fa) != sorted(fb):
        return stem, 'frames %s vs %s' % (sorted(fa), sorted(fb))
    for k in sorted(fa):
        if not equal(rgba(fa[k]), rgba(fb[k])):
            return stem, 'frame %d differs' % k
    return stem, None

def with_ffmpeg(job):
    path, ours = job
    with tempfile.TemporaryDirectory() as tmp:
        r = subprocess.run(['ffmpeg', '-v', 'error', '-i', path, '-fps_mode', 'passthrough', os.path.join(tmp, 'f%04d.png')],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        theirs = sorted(os.listdir(tmp))
        if r.returncode != 0 or not theirs:
            return path, 'ffmpeg wrote nothing'
        if len(theirs) != len(ours):
            return path, '%d frames vs ffmpeg %d' % (len(ours), len(theirs))
        for k, name in enumerate(theirs):
            if not equal(rgba(ours[k]), rgba(os.path.join(tmp, name))):
                return path, 'frame %d differs' % k
    return path, None

pool = multiprocessing.Pool(6)
if mode == 'same':
    fa, fb = frames(a), frames(b)
    stems = sorted(set(fa) | set(fb))
    only = [s for s in stems if s not in fa or s not in fb]
    jobs = [(s, fa[s], fb[s]) for s in stems if s in fa and s in fb]
    differ = [(s, why) for s, why in pool.map(same_file, jobs, chunksize=4) if why]
    print('%d files with frames in both, %d frames; %d differ; %d files with frames in one only'
          % (len(jobs), sum(len(j[1]) for j in jobs), len(differ), len(only)))
    for s, why in differ:
        print('  differ: %s: %s' % (s, why))
    for s in only:
        print('  only in %s: %s' % (a if s in fa else b, s))
else:
    ours = frames(b)
    clean = [l.rstrip('\n') for l in open(b + '.clean')]
    jobs = []
    for name in clean:  # corpus-tables names files from the corpus folder
        path = os.path.join(corpus, name)
        stem = name
        if len(os.path.basename(stem)) > 4 and stem[-4:].lower() == '.gif':
            stem = stem[:-4]  # as the tool names its outputs
        jobs.append((path, ours.get(stem, {})))
    results = pool.map(with_ffmpeg, [(p, [o[k] for k in sorted(o)]) for p, o in jobs], chunksize=2)
    agree = [p for p, why in results if why is None]
    print('%d of the %d files giflib reads whole: frames equal to ffmpeg\'s' % (len(agree), len(results)))
    for p, why in results:
        if why:
            print('  %s: %s' % (os.path.relpath(p, corpus), why))
PY
  ;;
*)
  sed -n '2,10p' "$0" >&2
  exit 2
  ;;
esac
