#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and UBSan) and
# runs each for SECONDS (default 60) over its seed corpus, one after another:
#   bash scripts/fuzz.sh [SECONDS] [TARGET...]     targets: the fuzz/fuzz_*.cpp names
# An input that crashes is saved in fuzz/crashes/TARGET/. What the fuzzer
# learns goes to build-fuzz/corpus/TARGET/, never into the checked-in corpus.
# Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
shift || true
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
    for source in fuzz/fuzz_*.cpp; do
        name="${source#fuzz/fuzz_}"
        targets+=("${name%.cpp}")
    done
fi

bash scripts/build.sh fuzz
# The settings store syncs its file on every put: keep the targets' files in memory.
[ -d /dev/shm ] && [ -w /dev/shm ] && export TMPDIR=/dev/shm
export UBSAN_OPTIONS=print_stacktrace=1 LSAN_OPTIONS=suppressions=$PWD/cmake/lsan.supp

failed=()
for target in "${targets[@]}"; do
    work="build-fuzz/corpus/$target"
    crashes="fuzz/crashes/$target"
    log="build-fuzz/logs/$target.log"
    mkdir -p "$work" "$crashes" "$(dirname "$log")"
    options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
             -artifact_prefix="$crashes/")
    [ -f "fuzz/$target.dict" ] && options+=(-dict="fuzz/$target.dict")
    corpora=("$work")
    for seeds in "fuzz/corpus/$target" "fuzz/regressions/$target"; do
        [ -d "$seeds" ] && corpora+=("$seeds")
    done
    echo "== fuzz $target for ${seconds} s"
    status=0
    "build-fuzz/fuzz/fuzz_$target" "${options[@]}" "${corpora[@]}" >"$log" 2>&1 || status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
    echo "$target: ${runs:-?} executions in ${seconds} s, exit status $status (log: $log)"
    if [ "$status" -ne 0 ]; then
        tail -n 60 "$log"
        failed+=("$target")
    fi
done

if [ ${#failed[@]} -ne 0 ]; then
    echo "Fuzzing failed: ${failed[*]}; the inputs are in fuzz/crashes/"
    exit 1
fi
