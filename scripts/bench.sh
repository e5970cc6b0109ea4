#!/usr/bin/env bash
# Builds the bench in Release in its own tree (build-bench) and runs it:
# ours through a minimal host of its own against giflib, stb_image and Wuffs, on the corpus
# files, the large files the bench makes and the whole corpus, each row in a fresh process,
# with the default glibc heap and with its trim threshold fixed. Arguments go to
# giffilter-bench (--quick: shorter rounds, the default heap alone).
#   scripts/bench.sh --perf [NAME]   profiles ours on one input (default the
#                                    4000x3000 photo) with perf, top functions
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
# Only the bench and what it loads: a tool or test broken elsewhere in the tree does not stop it.
cmake --build build-bench -j"$(nproc)" --target giffilter-bench >/dev/null
bench=build-bench/bench/giffilter-bench

if [ "${1:-}" = "--perf" ]; then
  name="${2:-photo 4000x3000}"
  command -v perf >/dev/null || { echo "perf not found (Debian: linux-perf)" >&2; exit 1; }
  # cpu-clock works where hardware counters are not offered, as in most VMs.
  # Sampling starts disabled; the bench enables it once its input is made.
  ctl=build-bench/perf.ctl ack=build-bench/perf.ack
  rm -f "$ctl" "$ack" && mkfifo "$ctl" "$ack"
  perf record -q -e cpu-clock -F 4999 -D -1 --control "fifo:$ctl,$ack" -o build-bench/perf.data -- \
    "$bench" --profile "$name" --seconds 5 --perf-control "$ctl,$ack"
  rm -f "$ctl" "$ack"
  perf report -i build-bench/perf.data --stdio --no-children -F overhead,dso,sym --percent-limit 0.1 2>/dev/null \
    | grep -v '^#' | grep -v '^$' | head -40
  exit 0
fi
exec "$bench" "$@"
