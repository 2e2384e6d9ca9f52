#!/bin/bash
# Builds the libFuzzer target with clang in a build directory of its own and
# runs it once over every seed in fuzz/corpus: a crash, a sanitizer report or
# an output that differs beyond leading white space fails the test.
# Usage: bash fuzz_seeds_test.sh <tvw> <tests-dir>   (tvw is not used here)
# Needs: clang libclang-rt-14-dev (Debian 12).
set -u

tests_dir=$(cd "$2" && pwd) || { echo "FAIL: no tests dir '$2'"; exit 1; }
repo=$(dirname "$tests_dir")
build="$repo/build-fuzz"
corpus="$repo/fuzz/corpus"

for tool in clang clang++ cmake; do
    command -v "$tool" >/dev/null || { echo "FAIL: $tool not found (apt-get install clang libclang-rt-14-dev)"; exit 1; }
done

log="$build/fuzz_seeds_build.log"
mkdir -p "$build"
if ! cmake -S "$repo" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
        -DTEVRA_FUZZ=ON -DTEVRA_TESTS=OFF >"$log" 2>&1 ||
   ! cmake --build "$build" --target fuzz_format -j4 >>"$log" 2>&1; then
    tail -n 40 "$log"
    echo "FAIL: fuzz target did not build (log: $log)"
    exit 1
fi

shopt -s nullglob
seeds=("$corpus"/*)
if [ ${#seeds[@]} -eq 0 ]; then
    echo "FAIL: no seeds in $corpus"
    exit 1
fi

# One run per seed, so a failure names its input.
passed=0
failed=0
for seed in "${seeds[@]}"; do
    if out=$("$build/fuzz/fuzz_format" "$seed" 2>&1); then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "$out" | tail -n 30
        echo "FAIL: seed $(basename "$seed")"
    fi
done
echo "fuzz_seeds: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
