#!/usr/bin/env bash
# Wall time of every frame of one big animation written as PNG: render --coalesce on 1, 2, 4 and
# all cores, beside ffmpeg (as is and on one encoder thread), ImageMagick's convert -coalesce and
# Pillow, on a made 1280x720 animation of 300 partial frames, the bench's made 400x300x100 one and
# gifplayer-muybridge. Each peer's frames are read back as RGBA and held against ours (a pixel
# clear in both is equal whatever its colour). Installs Debian's ffmpeg, imagemagick and
# python3-pil when missing (as root; otherwise prints the command). Release build in build-bench.
#   scripts/frames_bench.sh [ROUNDS]      best of ROUNDS runs (default 3) for each cell
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/scripts/corpus_dir.sh"
. "$root/scripts/install_packages.sh"
corpus=$(corpus_dir "$root")
rounds=${1:-3}
py=/usr/bin/python3
convert=/usr/bin/convert-im6.q16

need=()
command -v ffmpeg >/dev/null || need+=(ffmpeg)
[ -x "$convert" ] || need+=(imagemagick)
"$py" -c 'import PIL' 2>/dev/null || need+=(python3-pil)
install_packages frames_bench.sh "${need[@]}"

cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench -j8 --target giffilter giffilter-cli made-animation >/dev/null
tool=$root/build-bench/giffilter
work=$root/build-bench/frames
rm -rf "$work" && mkdir -p "$work/in"
"$root/build-bench/bench/made-animation" 1280 720 300 partial "$work/in/anim-1280x720-x300.gif"
"$root/build-bench/bench/made-animation" 400 300 100 full "$work/in/anim-400x300-x100.gif"
muybridge=$(find "$corpus" -type f -name 'gifplayer-muybridge*' | head -1)
[ -n "$muybridge" ] || { echo "no gifplayer-muybridge under $corpus" >&2; exit 1; }
cp "$muybridge" "$work/in/gifplayer-muybridge.gif"
# Debian's ImageMagick policy caps its pixel cache at 1.25 GiB, less than 300 frames of 1280x720
# take at 16 bits a sample: raised for this run only.
mkdir -p "$work/magick"
cat >"$work/magick/policy.xml" <<'XML'
<policymap>
  <policy domain="resource" name="memory" value="8GiB"/>
  <policy domain="resource" name="map" value="8GiB"/>
  <policy domain="resource" name="disk" value="16GiB"/>
</policymap>
XML
export MAGICK_CONFIGURE_PATH=$work/magick
inputs=(anim-1280x720-x300 anim-400x300-x100 gifplayer-muybridge)
all=$(nproc)

# Writes every frame of $2 into $3 with the peer or job count $1.
frames_of() {
  local how=$1 gif=$2 out=$3
  case $how in
    ffmpeg) ffmpeg -loglevel error -i "$gif" -fps_mode passthrough "$out/f%04d.png" ;;
    ffmpeg-1) ffmpeg -loglevel error -i "$gif" -threads 1 -fps_mode passthrough "$out/f%04d.png" ;;
    imagemagick) "$convert" "$gif" -coalesce "$out/f%04d.png" ;;
    pillow) "$py" -c '
import sys
from PIL import Image, ImageSequence
for k, frame in enumerate(ImageSequence.Iterator(Image.open(sys.argv[1]))):
    frame.convert("RGBA").save("%s/f%04d.png" % (sys.argv[2], k))' "$gif" "$out" ;;
    *) "$tool" render --coalesce -j"$how" -o "$out" "$gif" >/dev/null 2>"$out.err" ;; # damage warnings
  esac
}

# Seconds of the best of $rounds runs; the last run's frames stay in $3.
best_of() {
  local how=$1 gif=$2 out=$3 best=""
  for ((r = 0; r < rounds; r++)); do
    rm -rf "$out" && mkdir -p "$out"
    local start end
    start=$(date +%s.%N)
    frames_of "$how" "$gif" "$out"
    end=$(date +%s.%N)
    best=$(echo "$end $start $best" | awk '{ t = $1 - $2; if ($3 == "" || t < $3) print t; else print $3 }')
  done
  printf '%.2f' "$best"
}

# "N/M": of our M frames, those the peer's frames in $2 (sorted by name) equal as RGBA.
same_frames() {
  "$py" - "$1" "$2" <<'PY'
import os, sys
from PIL import Image
ours_dir, peer_dir = sys.argv[1], sys.argv[2]
ours = sorted((f for f in os.listdir(ours_dir) if "-frame-" in f), key=lambda f: int(f.rsplit("-", 1)[1][:-4]))
peer = sorted(os.listdir(peer_dir))
def rgba(path):
    image = Image.open(path).convert("RGBA")
    shown = image.getchannel("A").point(lambda a: 255 if a else 0)
    return Image.composite(image, Image.new("RGBA", image.size, (0, 0, 0, 0)), shown).tobytes()
same = sum(rgba(os.path.join(ours_dir, a)) == rgba(os.path.join(peer_dir, b)) for a, b in zip(ours, peer))
print("%d/%d" % (same, len(ours)) + ("" if len(ours) == len(peer) else " (%d frames)" % len(peer)))
PY
}

ways=(1 2 4 "$all" ffmpeg ffmpeg-1 imagemagick pillow)
declare -A cell
for name in "${inputs[@]}"; do
  gif=$work/in/$name.gif
  for how in "${ways[@]}"; do
    out=$work/$name.$how
    seconds=$(best_of "$how" "$gif" "$out")
    bytes=$(du -sb "$out" | cut -f1)
    cell[$name.$how]="$seconds s, $(echo "$bytes" | awk '{ printf "%.1f MB", $1 / 1e6 }')"
    case $how in
      ffmpeg | ffmpeg-1 | imagemagick | pillow) cell[$name.$how]+=", $(same_frames "$work/$name.1" "$out") equal" ;;
    esac
  done
done

echo "== Every frame to PNG: wall time (best of $rounds), PNG bytes, frames equal to ours as RGBA; $all cores, load $(cut -d' ' -f1 /proc/loadavg)"
printf '| %s | %s | %s | %s |\n' "tool" "${inputs[@]}"
printf '|---|---|---|---|\n'
for how in "${ways[@]}"; do
  case $how in
    ffmpeg) label="ffmpeg -fps_mode passthrough" ;;
    ffmpeg-1) label="ffmpeg, -threads 1" ;;
    imagemagick) label="ImageMagick convert -coalesce" ;;
    pillow) label="Pillow, convert('RGBA').save" ;;
    *) label="render --coalesce -j$how" ;;
  esac
  printf '| %s | %s | %s | %s |\n' "$label" "${cell[${inputs[0]}.$how]}" "${cell[${inputs[1]}.$how]}" \
    "${cell[${inputs[2]}.$how]}"
done
