#!/usr/bin/env bash
# PNG writing in `render`, beside ffmpeg, ImageMagick and Pillow writing the same frames, one run
# each: the bench's made animations (1280x720 x300 with partial-frame updates, 400x300 x100)
# coalesced to one PNG a frame, and the corpus's wuffs folder one PNG an image. Wall and CPU
# seconds, PNG bytes, and for the animations whether each tool's frames decode to our RGBA.
# The peers come from Debian (ffmpeg imagemagick python3-pil), installed here as root; the
# test suite does not need them.
#   scripts/bench_png.sh [--sweep] [--also PATH]
#     --sweep      then zlib's levels, strategies and row filters, libpng against libspng,
#                  over our frames and images (giffilter-png-bench sweep)
#     --also PATH  another giffilter binary (an older build, say) timed beside ours
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
. scripts/corpus_dir.sh
sweep=0 also=
while [ $# -gt 0 ]; do
  case "$1" in
    --sweep) sweep=1 ;;
    --also) also=$(realpath "$2"); shift ;;
    *) echo "usage: scripts/bench_png.sh [--sweep] [--also PATH]" >&2; exit 2 ;;
  esac
  shift
done

scripts/setup.sh
. "$root/scripts/install_packages.sh"
mapfile -t missing < <(missing_packages ffmpeg imagemagick python3-pil libspng-dev)
install_packages bench_png.sh "${missing[@]}"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j"$(nproc)" --target giffilter-cli giffilter giffilter-png-bench >/dev/null
ours=$root/build-bench/giffilter
pngbench=$root/build-bench/bench/giffilter-png-bench
# Debian's own: a convert or python3 earlier on the PATH may be another program.
convert=/usr/bin/convert python=/usr/bin/python3

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Debian's ImageMagick policy holds the pixel cache to 256 MiB of memory and 1 GiB of disk: on
# the 1280x720 animation convert stops at the third frame ("cache resources exhausted") and
# writes empty files from there. Limits of its own let it write every frame.
mkdir "$work/magick"
cat >"$work/magick/policy.xml" <<'POLICY'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="area" value="4GP"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
POLICY
export MAGICK_CONFIGURE_PATH=$work/magick
"$pngbench" make "$work/gifs" >/dev/null

# Runs a command in a fresh folder OUT, prints "wall cpu" seconds.
timed() {
  local out=$1
  shift
  rm -rf "$out" && mkdir -p "$out"
  local TIMEFORMAT='%R %U %S' t
  t=$({ time (cd "$out" && "$@" >/dev/null 2>&1); } 2>&1)
  awk '{printf "%.2f %.2f", $1, $2 + $3}' <<<"$t"
}

pillowFrames='
import sys
from PIL import Image, ImageSequence
for k, frame in enumerate(ImageSequence.Iterator(Image.open(sys.argv[1]))):
    frame.convert("RGBA").save("f%04d.png" % k)
'
pillowImages='
import os, sys
from PIL import Image, ImageSequence
for path in sys.argv[1:]:
    try:
        stem = os.path.basename(path)
        for k, frame in enumerate(ImageSequence.Iterator(Image.open(path))):
            frame.save("%s-%d.png" % (stem, k))
    except Exception:
        pass
'

# The sweep encodes each set 3 times a setting: the first 60 frames stand for an animation.
firstFrames() {
  mkdir -p "$2"
  find "$1" -name '*.png' -printf '%f\n' | sort -V | head -60 | while read -r f; do cp "$1/$f" "$2/"; done
}

row() { # tool, wall cpu, folder, frames check
  local bytes
  bytes=$(find "$3" -type f -name '*.png' -printf '%s\n' | awk '{n += $1} END {print n + 0}')
  printf '| %s | %s | %s | %s | %s |\n' "$1" "${2% *}" "${2#* }" "$bytes" "$4"
}

for gif in "$work"/gifs/*.gif; do
  name=$(basename "$gif" .gif)
  echo
  echo "$name ($(stat -c %s "$gif") bytes): every frame as PNG, one file at a time"
  echo "| tool | wall s | CPU s | PNG bytes | frames decode to ours |"
  echo "|---|---|---|---|---|"
  t=$(timed "$work/ours" "$ours" render --coalesce -j1 -o . "$gif")
  row "giffilter render --coalesce" "$t" "$work/ours" "(ours)"
  for level in 1 9; do
    t=$(timed "$work/level" "$ours" render --coalesce -j1 --png-level $level -o . "$gif")
    row "giffilter render --coalesce --png-level $level" "$t" "$work/level" "$("$pngbench" same "$work/ours" "$work/level")"
  done
  t=$(timed "$work/rgba" "$ours" render --coalesce -j1 --rgba -o . "$gif")
  row "giffilter render --coalesce --rgba" "$t" "$work/rgba" "$("$pngbench" same "$work/ours" "$work/rgba")"
  if [ -n "$also" ]; then
    t=$(timed "$work/also" "$also" render --coalesce -j1 -o . "$gif")
    row "$also render --coalesce" "$t" "$work/also" "$("$pngbench" same "$work/ours" "$work/also")"
  fi
  t=$(timed "$work/peer" ffmpeg -v error -i "$gif" -fps_mode passthrough f%04d.png)
  row "ffmpeg" "$t" "$work/peer" "$("$pngbench" same "$work/ours" "$work/peer")"
  t=$(timed "$work/peer" ffmpeg -v error -i "$gif" -threads 1 -fps_mode passthrough f%04d.png)
  row "ffmpeg -threads 1" "$t" "$work/peer" "$("$pngbench" same "$work/ours" "$work/peer")"
  t=$(timed "$work/peer" "$convert" "$gif" -coalesce f%04d.png)
  row "ImageMagick convert -coalesce" "$t" "$work/peer" "$("$pngbench" same "$work/ours" "$work/peer")"
  t=$(timed "$work/peer" "$python" -c "$pillowFrames" "$gif")
  row "Pillow convert('RGBA').save" "$t" "$work/peer" "$("$pngbench" same "$work/ours" "$work/peer")"
  if [ $sweep -eq 1 ]; then
    firstFrames "$work/ours" "$work/sweep-$name"
    firstFrames "$work/rgba" "$work/sweep-$name-rgba"
  fi
done

corpus=$(corpus_dir "$root")/wuffs
if [ -d "$corpus" ]; then
  mapfile -d '' files < <(find "$corpus" -type f -print0 | sort -z)
  echo
  echo "corpus/wuffs (${#files[@]} files): every image as PNG"
  echo "| tool | wall s | CPU s | PNG bytes | |"
  echo "|---|---|---|---|---|"
  for jobs in 1 4; do
    t=$(timed "$work/ours" "$ours" render -j$jobs -o . "${files[@]}")
    row "giffilter render -j$jobs" "$t" "$work/ours" ""
  done
  t=$(timed "$work/ours" "$ours" render -j1 --png-level 1 -o . "${files[@]}")
  row "giffilter render -j1 --png-level 1" "$t" "$work/ours" ""
  t=$(timed "$work/peer" sh -c 'for f; do "'"$convert"'" "$f" "$(basename "$f")-%d.png"; done' sh "${files[@]}")
  row "ImageMagick convert, file by file" "$t" "$work/peer" ""
  t=$(timed "$work/peer" "$python" -c "$pillowImages" "${files[@]}")
  row "Pillow save, file by file" "$t" "$work/peer" ""
  if [ $sweep -eq 1 ]; then
    "$ours" render -j4 -o "$work/sweep-corpus" "${files[@]}" >/dev/null 2>&1 || true
  fi
fi

if [ $sweep -eq 1 ]; then
  "$pngbench" sweep "$work"/sweep-*
fi
