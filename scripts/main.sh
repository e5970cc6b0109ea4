#!/usr/bin/env bash
# Builds everything and renders the bundled samples to PNG.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
out=build/samples-rendered
mkdir -p "$out"
build/giffilter render samples/*.gif -o "$out"
echo "PNGs written to $out/"
