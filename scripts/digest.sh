#!/usr/bin/env bash
# Prints "calls streams path" for every corpus file and sample, decoded every
# way the digest test knows: "calls" digests the output calls, rows, breaks and
# records, "streams" every call on the host's stream (Read, Seek, Tell,
# OpenRange, Close with its arguments, in order). Two trees' outputs compared
# show which files a change moved: scripts/digest.sh [BUILD_DIR] > before.txt
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
. "$root/scripts/corpus_dir.sh"
build=${1:-$root/build}
corpus=$(corpus_dir "$root")
list=$(mktemp)
trap 'rm -f "$list"' EXIT
[ -d "$corpus" ] && find "$corpus" -type f | sort >"$list"
find "$root/samples" -type f | sort >>"$list"
GIFFILTER_DIGEST_LIST=$list GIFFILTER_DIGEST_OUT=/dev/stdout \
  "$build/tests/hostile_input_test" --gtest_filter='CorpusDigest.*' | grep -E '^[0-9a-f]{16} [0-9a-f]{16} ' |
  sed -e "s| $corpus/| corpus/|" -e "s| $root/samples/| samples/|"
