#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test: the whole suite, then
# the network and engine tests again under AddressSanitizer+UBSan and ThreadSanitizer,
# then every fuzz target for 30 s over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
for preset in default asan tsan; do
    echo "== $preset build"
    bash scripts/build.sh "$preset"
    echo "== $preset tests"
    ctest --preset "$preset" -j2
done
echo "== fuzz targets"
bash scripts/fuzz.sh 30
