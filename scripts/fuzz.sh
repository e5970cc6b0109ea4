#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan+UBSan on the filter too) and runs
# them side by side for SECONDS (default 600): the two protocol targets, the
# document target (the block grammar and the host layer's document over it),
# the frames target (each image's pixels and the composed frames, their
# limits and budget) and the differential ones against Wuffs and giflib, each
# when its peer is found. Prints the executions run and every finding; exits 1
# when there is a finding.
#   scripts/fuzz.sh [SECONDS]
# GIFFILTER_CORPUS overrides the seed corpus folder (default ../shared/corpus);
# GIFFILTER_FUZZ_RESUME_CHECK=0 stops the output checks counting as findings
# (resumes against a straight read, records put back twice, reads after a
# section's last break, cuts against the whole file), to look for memory faults
# past a known one;
# GIFFILTER_FUZZ_STACK_CHECK=0 lets a straight read reach the decoder's string
# stack limit without a finding; GIFFILTER_FUZZ_INVALID_CODE_CHECK=0 leaves
# unchecked the images where Wuffs stops at a bad LZW code;
# GIFFILTER_FUZZ_PIXELS_FROM_DATA_CHECK=0 leaves ours' damage record unchecked
# against the images giflib decodes whole;
# GIFFILTER_FUZZ_WORKERS sets the processes per target (default: the cores
# shared out among the targets).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
seconds=${1:-600}
. "$root/scripts/corpus_dir.sh"
. "$root/scripts/install_packages.sh"
corpus=$(corpus_dir "$root")
out=$root/build-fuzz

need=()
command -v clang++ >/dev/null || need+=(clang)
[ -f "$(clang++ -print-file-name=libclang_rt.fuzzer-x86_64.a 2>/dev/null)" ] || need+=(libclang-rt-14-dev)
install_packages fuzz.sh "${need[@]}"

CC=clang CXX=clang++ cmake -S . -B "$out" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DGIFFILTER_FUZZ=ON \
  -DBUILD_TESTING=OFF >/dev/null
targets=(fuzz_protocol fuzz_abort_returns fuzz_document fuzz_frames)
help=$(cmake --build "$out" --target help)
for peer in wuffs giflib; do
  if grep "fuzz_${peer}_diff" <<<"$help" >/dev/null; then
    targets+=("fuzz_${peer}_diff")
  else
    echo "no $peer peer: its differential target is left out" >&2
  fi
done
cmake --build "$out" -j"$(nproc)" --target "${targets[@]}" >/dev/null

# Seeds: every corpus file (many have no .gif ending, and ':' or ',' in their
# names) and our samples/, each once with the plain host prefix and once with a
# varied one for the protocol targets, as it is for the differential and
# document ones, and after one choice byte for the frames target.
seeds=$out/seeds
raw_seeds=$out/seeds-raw
frame_seeds=$out/seeds-frames
rm -rf "$seeds" "$raw_seeds" "$frame_seeds"
mkdir -p "$seeds" "$raw_seeds" "$frame_seeds"
if [ -d "$corpus" ]; then
  python3 - "$corpus" "$seeds" "$root/samples" "$raw_seeds" "$frame_seeds" <<'EOF'
import hashlib, os, sys
corpus, seeds, samples, raw_seeds, frame_seeds = sys.argv[1:6]
paths = sorted(os.path.join(d, f) for top in (corpus, samples) for d, _, fs in os.walk(top) for f in fs)
for i, path in enumerate(paths):
    data = open(path, 'rb').read()
    digest = hashlib.sha1(data).digest()
    name = hashlib.sha1(path.encode()).hexdigest()[:16]
    # flags: header-only, XMP embed/props, no open words; policy scripted; an 8-byte script
    flags = (i % 16) & 0x0F
    script = digest[:8]
    variants = [bytes([0, 0]), bytes([flags, 2 | len(script) << 2]) + script]
    for k, prefix in enumerate(variants):
        with open(os.path.join(seeds, f'{name}-{k}'), 'wb') as f:
            f.write(prefix + data)
    with open(os.path.join(raw_seeds, name), 'wb') as f:
        f.write(data)
    with open(os.path.join(frame_seeds, name), 'wb') as f:
        f.write(bytes([digest[8]]) + data)  # canvas limit, clip, the frame asked for again
print(f'{len(paths)} corpus files as {2 * len(paths)} seeds', file=sys.stderr)
EOF
else
  echo "no corpus at $corpus: fuzzing from an empty seed set" >&2
fi

cores=$(nproc)
shared=$(( cores / ${#targets[@]} ))
workers=${GIFFILTER_FUZZ_WORKERS:-$(( shared > 0 ? shared : 1 ))} # per target
export ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
pids=()
for target in "${targets[@]}"; do
  work=$out/corpus/$target findings=$out/findings/$target
  target_seeds=$seeds
  case $target in
    *_diff | fuzz_document) target_seeds=$raw_seeds ;;
    fuzz_frames) target_seeds=$frame_seeds ;;
  esac
  rm -rf "$findings" # what a run reports is what it found
  mkdir -p "$work" "$findings"
  # fork mode goes on after a finding, so one run collects them all.
  ( cd "$findings" && exec "$out/fuzz/$target" "$work" "$target_seeds" -fork="$workers" -ignore_crashes=1 \
      -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$seconds" -max_len=16384 -timeout=10 \
      -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings/" ) >"$out/$target.log" 2>&1 &
  pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || true; done

# What each finding is: the target run once more on it, its first check line
# or sanitizer report, counted by kind (fork mode keeps no child output).
kinds() {
  local binary=$1
  shift
  printf '%s\n' "$@" | xargs -P 6 -I{} sh -c 'timeout 30 "$0" "$1" 2>&1 |
      grep -aE "\(section [0-9]+, row [0-9]+\)\$|ERROR: [A-Za-z]+Sanitizer|runtime error|libFuzzer: (timeout|out-of-memory)" |
      head -1 | sed -E "s/ \(section [0-9]+, row [0-9]+\)\$//; s/^==[0-9]+== ?//; s/^.*runtime error/runtime error/; s/ on .*//"' \
      "$binary" {} | sort | uniq -c | sort -rn
}

status=0
total=0
for target in "${targets[@]}"; do
  log=$out/$target.log
  # fork mode reports "#EXECS: cov: ..." as it goes; the last such line counts them all.
  execs=$(grep -oE '^#[0-9]+' "$log" | tail -1 | tr -d '#')
  execs=${execs:-0}
  total=$(( total + execs ))
  found=$(find "$out/findings/$target" -maxdepth 1 -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' -o -name 'slow-unit-*' \) | sort)
  echo "$target: $execs executions, $(printf '%s' "$found" | grep -c . || true) findings (log: $log)"
  if [ -n "$found" ]; then
    status=1
    kinds "$out/fuzz/$target" $found | sed 's/^/  /'
    printf '%s\n' $found | sed -n '1,5s/^/    /p' # sed, not head: it reads to the end, as pipefail needs
    more=$(( $(printf '%s\n' $found | wc -l) - 5 ))
    [ "$more" -gt 0 ] && echo "    ... and $more more in $out/findings/$target"
  fi
done
echo "total: $total executions in ${seconds}s"
exit $status
