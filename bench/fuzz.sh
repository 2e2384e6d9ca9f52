#!/bin/bash
# Runs the engine's libFuzzer target for a given number of seconds over a
# working copy of the seed corpus kept under bench/work (outside git), so the
# inputs it finds never land in fuzz/corpus by accident.
# Usage: bash bench/fuzz.sh SECONDS [extra libFuzzer flags...]
# Crash inputs and the log go to bench/work/fuzz/.
set -eu

seconds=${1:?usage: fuzz.sh SECONDS [libFuzzer flags...]}
shift
bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
build="$repo/build-fuzz"
work="$bench/work/fuzz"

cmake -S "$repo" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DTEVRA_FUZZ=ON -DTEVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target fuzz_format -j4 >/dev/null

mkdir -p "$work/corpus" "$work/crashes"
cp -n "$repo"/fuzz/corpus/* "$work/corpus/"
# A private copy of the binary, so a rebuild during the run cannot change it.
cp "$build/fuzz/fuzz_format" "$work/fuzz_format"

cd "$work"
set +e
./fuzz_format -max_total_time="$seconds" -max_len=8192 -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$work/crashes/" "$@" corpus 2>&1 | tee fuzz.log | tail -n 25
rc=${PIPESTATUS[0]}
set -e
ls -l crashes
echo "fuzz.sh: exit $rc after at most $seconds s; corpus now $(ls corpus | wc -l) inputs"
exit "$rc"
