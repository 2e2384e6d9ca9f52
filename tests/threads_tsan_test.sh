#!/bin/bash
# Builds tvw under ThreadSanitizer in a build directory of its own and runs
# it on eight threads over a tree of this project's sources and the engine's
# fuzz seeds (findings, read-only files, nested folders): an update, a check,
# a diff, a run that leaves unchanged files alone and one whose reader goes
# away. Any report of the sanitizer, or output that differs from a run on
# one thread, fails the test.
# Usage: bash threads_tsan_test.sh <tvw> <tests-dir>   (tvw is not used here)
set -u

tests_dir=$(cd "$2" && pwd) || { echo "FAIL: no tests dir '$2'"; exit 1; }
repo=$(dirname "$tests_dir")
build="$repo/build-tsan"
log="$build/tsan_build.log"
mkdir -p "$build"
if ! cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRA_TESTS=OFF \
        -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
        >"$log" 2>&1 ||
   ! cmake --build "$build" --target tvw -j4 >>"$log" 2>&1; then
    tail -n 40 "$log"
    echo "FAIL: tvw did not build under ThreadSanitizer (log: $log)"
    exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/tevra-tsan.XXXXXX")
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/src"
cp "$build/tvw" "$work/bin/tvw"
printf '[Options]\nAck=0\nUseTabs=0\n' >"$work/bin/tevra.ini"
cp "$repo"/engine/*.cpp "$repo"/batch/*.cpp "$repo"/sys/*.h "$repo"/sample/src/*.c "$work/src/"
for f in "$repo"/fuzz/corpus/*; do cp "$f" "$work/src/seed_$(basename "$f").c"; done
mkdir "$work/tree"
for a in 0 1 2 3; do
    for b in x y; do mkdir -p "$work/tree/d$a/$b" && cp "$work/src"/* "$work/tree/d$a/$b/"; done
done
chmod 444 "$work/tree/d1/x/format.cpp"

failed=0
# Runs one mode on one thread and on eight over fresh copies; compares.
compare() { # NAME ARGS...
    local name=$1
    shift
    rm -rf "$work/one" "$work/many"
    cp -a "$work/tree" "$work/one"
    cp -a "$work/tree" "$work/many"
    (cd "$work/one" && TSAN_OPTIONS=exitcode=66 ../bin/tvw -j:1 "$@" >../one.out 2>../one.err </dev/null)
    local s1=$?
    (cd "$work/many" && TSAN_OPTIONS=exitcode=66 ../bin/tvw -j:8 "$@" >../many.out 2>../many.err </dev/null)
    local s8=$?
    if grep -q ThreadSanitizer "$work/many.err" "$work/one.err"; then
        head -n 60 "$work/many.err"
        echo "FAIL: $name: ThreadSanitizer report"
        failed=1
    elif [ "$s1" != "$s8" ] || ! cmp -s "$work/one.out" "$work/many.out" ||
         ! diff -r "$work/one" "$work/many" >/dev/null; then
        echo "FAIL: $name: eight threads gave status $s8, one gave $s1, or output or tree differ"
        failed=1
    else
        echo "ok: $name (status $s1, $(wc -l <"$work/one.out") lines)"
    fi
}
compare update -s '*.c' '*.cpp' '*.h'
compare check --check -s '*.c*'
compare diff --diff -s '*.c*'
compare skip-unchanged --skip-unchanged -bn -s '*.c*'

# A reader that goes away: no report, no temporary file left.
rm -rf "$work/many"
cp -a "$work/tree" "$work/many"
(cd "$work/many" && TSAN_OPTIONS=exitcode=66 ../bin/tvw -j:8 -s '*.c*' 2>../pipe.err </dev/null | head -n 1 >/dev/null)
if grep -q ThreadSanitizer "$work/pipe.err"; then
    head -n 60 "$work/pipe.err"
    echo "FAIL: broken pipe: ThreadSanitizer report"
    failed=1
elif [ -n "$(find "$work/many" -name '*.~[0-9][0-9]')" ]; then
    echo "FAIL: broken pipe: temporary files left"
    failed=1
else
    echo "ok: broken pipe"
fi
exit $failed
