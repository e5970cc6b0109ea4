#!/usr/bin/env bash
# Memory and thread checks beyond the normal suite:
#  1. the whole ctest suite built with ASan+UBSan (build-asan), the filter included;
#  2. the threads test and the frames test (one document's images decoded on
#     several threads, frames freed on others) built with ThreadSanitizer (build-tsan);
#  3. valgrind memcheck over a decode of every corpus file (normal build);
#  4. every corpus file decoded with the heap filled 0x55 and then 0xAA, the
#     digests of all that the filter delivers compared byte for byte.
# Runs every stage, then exits 1 if any failed.
#   scripts/sanitize.sh        (GIFFILTER_CORPUS overrides ../shared/corpus)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$PWD
. "$root/scripts/corpus_dir.sh"
corpus=$(corpus_dir "$root")
jobs=$(nproc)
failed=()

stage() { echo "== sanitize: $*"; }

if ! command -v valgrind >/dev/null; then
  if [ "$(id -u)" -eq 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends valgrind >/dev/null \
      || { apt-get update >/dev/null && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends valgrind >/dev/null; }
  fi
fi

# 1. ASan+UBSan: any report ends the test that made it.
stage "ASan+UBSan suite (build-asan)"
export ASAN_OPTIONS=detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
if cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DGIFFILTER_SANITIZE=ON >/dev/null \
   && cmake --build build-asan -j"$jobs" >/dev/null; then
  (cd build-asan && ctest -j"$jobs" --output-on-failure) || failed+=("ASan+UBSan suite")
else
  failed+=("ASan+UBSan build")
fi
unset ASAN_OPTIONS UBSAN_OPTIONS

# 2. ThreadSanitizer, on the tests that run instances side by side.
stage "ThreadSanitizer threads and frames tests (build-tsan)"
if cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON -DGIFFILTER_SANITIZE=thread >/dev/null \
   && cmake --build build-tsan -j"$jobs" --target threads_test frames_test >/dev/null; then
  for test in threads_test frames_test; do
    TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 "build-tsan/tests/$test" || failed+=("ThreadSanitizer $test")
  done
else
  failed+=("ThreadSanitizer build")
fi

# The corpus decodes below run the digest test of the normal build, each
# process over a list of files.
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$jobs" --target hostile_input_test giffilter >/dev/null || failed+=("normal build")
digest=build/tests/hostile_input_test
work=build/sanitize
rm -rf "$work"
mkdir -p "$work"
if [ -d "$corpus" ]; then
  find "$corpus" -type f | sort >"$work/all.txt"
else
  echo "no corpus at $corpus: the corpus checks use samples/ only" >&2
  : >"$work/all.txt"
fi
find "$root/samples" -type f 2>/dev/null | sort >>"$work/all.txt"
split -n "r/$jobs" -d "$work/all.txt" "$work/part."

# 3. valgrind: invalid accesses and uses of uninitialised values.
stage "valgrind memcheck over $(wc -l <"$work/all.txt") files, $jobs processes"
pids=()
for part in "$work"/part.??; do
  [ -s "$part" ] || continue
  GIFFILTER_DIGEST_LIST=$part GIFFILTER_DIGEST_OUT=$part.vg \
    valgrind --error-exitcode=1 --track-origins=no --leak-check=no -q \
    "$digest" --gtest_filter='CorpusDigest.*' >"$part.vglog" 2>&1 &
  pids+=($!)
done
vgfail=0
for i in "${!pids[@]}"; do
  wait "${pids[$i]}" || vgfail=1
done
if [ $vgfail -ne 0 ]; then
  failed+=("valgrind")
  grep -h -B2 -A12 -E '^==[0-9]+== (Invalid|Conditional|Use of uninitialised|Syscall param)' "$work"/part.*.vglog | head -200
fi

# 4. A heap that hands out 0x55 and then 0xAA bytes (and fills freed blocks):
#    output that depends on memory the filter never wrote shows as a difference.
stage "perturbed heap: every file decoded with MALLOC_PERTURB_ 0x55 and 0xAA"
for fill in 85 170; do
  MALLOC_PERTURB_=$fill GIFFILTER_DIGEST_LIST=$work/all.txt GIFFILTER_DIGEST_OUT=$work/perturb.$fill \
    "$digest" --gtest_filter='CorpusDigest.*' >"$work/perturb.$fill.log" 2>&1 || failed+=("perturbed heap $fill")
done
if ! cmp -s "$work/perturb.85" "$work/perturb.170"; then
  failed+=("perturbed heap: outputs differ")
  diff "$work/perturb.85" "$work/perturb.170" | head -40
fi
echo "perturbed heap: $(wc -l <"$work/perturb.85") files compared"

if [ ${#failed[@]} -gt 0 ]; then
  printf 'sanitize: FAILED: %s\n' "${failed[@]}"
  exit 1
fi
echo "sanitize: all checks passed"
