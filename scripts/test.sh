#!/usr/bin/env bash
# Builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=ON >/dev/null
cmake --build build -j"$(nproc)"
status=0
(cd build && ctest -j"$(nproc)" --output-on-failure) || status=$?
# Sources as .clang-format lays them out.
scripts/format.sh --check || status=1
# The same suite under ASan+UBSan, threads under TSan, valgrind and a perturbed heap over the corpus.
scripts/sanitize.sh || status=1
exit $status
