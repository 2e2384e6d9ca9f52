#!/bin/bash
# Layouts measured against real code: how near each layout rule (-l:NAME)
# brings tvw to the kernel's own indentation, how much it changes of kernel
# files as they stand and of libstdc++, whether every run is idempotent and
# changes only leading white space, and what each rule costs in instructions
# per byte. A script to run by hand, never a test. The scoring is
# bench/layout_score.py; the kernel files are the fixed list
# bench/layout-files.txt (400 tune, 400 held out), never picked again here.
#
# Usage: bash bench/layout.sh [options]
#   (none)            kernel and libstdc++ tables, idempotence, callgrind
#   --layouts LIST    only these rules (comma-separated, "+" joins rules into one
#                     run: continuation+assign-align; the design always runs)
#   --no-lib          skip libstdc++
#   --no-ipb          skip the callgrind counts
#   --peers           also vim, astyle, clang-format, uncrustify and GNU indent
#                     on the same kernel files
#   --misses RULE|all|none N
#                     only N sample misses of that layout on the stripped
#                     tuning files, grouped by kind (all of them are written
#                     to bench/work/layout/misses-RULE.txt)
#   --lib-misses RULE|all|none N
#                     the same on stripped libstdc++ (lines at the wrong column)
#   -j N              parallel runs (default 8; the machine is shared)
# Environment: BUILD (tvw build directory, default bench/work/build);
# CORPUS (an unpacked kernel corpus, default bench/work/corpus, made when
# missing). Everything it makes lives under bench/work/layout; the figures
# also go to bench/work/layout/results.txt.
# The whole script is one group, read before it runs, so that editing the
# file during a run cannot change the run.
{
set -eu
export LC_ALL=C

bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
work="$bench/work/layout"
build=${BUILD:-$bench/work/build}
corpus=${CORPUS:-$bench/work/corpus}
layouts=""
lib=1
ipb=1
peers=0
misses=""
misses_n=0
misses_lib=0
jobs=8
while [ $# -gt 0 ]; do
    case "$1" in
        --layouts) layouts=$2; shift ;;
        --no-lib) lib=0 ;;
        --no-ipb) ipb=0 ;;
        --peers) peers=1 ;;
        --misses) [ $# -ge 3 ] || { echo "layout.sh: --misses needs a layout and a count" >&2; exit 2; }
                  misses=$2; misses_n=$3; shift 2 ;;
        --lib-misses) [ $# -ge 3 ] || { echo "layout.sh: --lib-misses needs a layout and a count" >&2; exit 2; }
                  misses=$2; misses_n=$3; misses_lib=1; shift 2 ;;
        -j) jobs=$2; shift ;;
        *) echo "layout.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done
[ "$jobs" -le 8 ] || { echo "layout.sh: at most 8 parallel runs on this shared machine" >&2; exit 2; }

. "$bench/corpus.sh"
bench_need python3:/usr/bin/python3 valgrind:/usr/bin/valgrind
[ "$lib" -eq 0 ] && [ "$misses_lib" -eq 0 ] || bench_need libstdc++-12-dev:/usr/include/c++/12
[ "$peers" -eq 0 ] || bench_need vim:/usr/bin/vim astyle:/usr/bin/astyle \
    clang-format:/usr/bin/clang-format uncrustify:/usr/bin/uncrustify indent:/usr/bin/indent
bench_corpus "$corpus" "$bench/work"

# tvw and the engine of this tree; a build directory made elsewhere keeps its
# own configuration (tests on or off).
[ -f "$build/CMakeCache.txt" ] || cmake -S "$repo" -B "$build" -DTEVRA_TESTS=OFF >/dev/null
cmake --build "$build" --target tvw -j4 >/dev/null

mkdir -p "$work"
score=(python3 "$bench/layout_score.py")
common=(--tvw "$build/tvw" --corpus "$corpus" --list "$bench/layout-files.txt" --work "$work" --jobs "$jobs")
[ -z "$layouts" ] || common+=(--layouts "$layouts")

if [ -n "$misses" ]; then
    libarg=(); [ "$misses_lib" -eq 0 ] || libarg=(--lib)
    exec "${score[@]}" misses "$misses" "$misses_n" "${libarg[@]}" "${common[@]}"
fi

results="$work/results.txt"
commit=$(git -C "$repo" rev-parse --short HEAD 2>/dev/null || echo unknown)
dirty=$(git -C "$repo" status --porcelain --untracked-files=no 2>/dev/null | grep -q . && echo ", with local changes" || true)
echo "# bench/layout.sh $(date -u '+%Y-%m-%d %H:%M UTC'), tree $commit$dirty, $(nproc) CPUs" | tee "$results"
status=0
libarg=(); [ "$lib" -eq 0 ] || libarg=(--lib)
"${score[@]}" score "${libarg[@]}" "${common[@]}" --results "$results" || status=$?

if [ "$peers" -eq 1 ]; then
    # The kernel's own clang-format configuration, without its line length.
    if [ ! -s "$work/clang-format.kernel" ]; then
        tar -xJf /usr/src/linux-source-6.1.tar.xz -O linux-source-6.1/.clang-format |
            sed 's/^ColumnLimit:.*/ColumnLimit: 0/' >"$work/clang-format.kernel"
    fi
    "${score[@]}" peers "${common[@]}" --results "$results"
fi

if [ "$ipb" -eq 1 ]; then
    ipb_file="$corpus/mm/memcontrol.c"
    size=$(stat -c %s "$ipb_file")
    g++ -std=c++17 -O2 -g -I"$repo" -o "$work/ipb_driver" "$bench/ipb_driver.cpp" \
        "$build/engine/libtevra_engine.a" "$build/sys/libtevra_sys.a"
    names=(none ${layouts:-else-if-flat labels-left pp-body paren-break continuation define-body comment-text loop-macros case-brace double-brace init-align keep-align macro-calls extern-c own-step brace-chain paren-close body-comments assign-align continuation+assign-align cond-colon continuation+cond-colon splice-align define-body+splice-align paren-fit all})
    names=(${names[@]//,/ })
    mkdir -p "$work/callgrind"
    # One valgrind per layout, side by side; "none" runs the driver without a layout.
    printf '%s\n' "${names[@]}" | xargs -P "$jobs" -I{} bash -c '
        l=$3; a=(); [ "$l" = none ] || a=("${l//+/,}")
        valgrind --tool=callgrind --toggle-collect="FormatSource*" \
            --callgrind-out-file="$0/callgrind/$l" "$1" "$2" "${a[@]}" >/dev/null 2>&1 ||
            echo "callgrind failed for $l" >&2' "$work" "$work/ipb_driver" "$ipb_file" {}
    {
        echo ""
        echo "## instructions per input byte in FormatSource, mm/memcontrol.c ($size bytes; callgrind, ipb_driver's default options)"
        printf '%-14s %12s %9s %9s\n' layout instructions "per byte" "vs none"
        base=$(awk '/^(summary|totals):/ {print $2; exit}' "$work/callgrind/none")
        for l in "${names[@]}"; do
            ir=$(awk '/^(summary|totals):/ {print $2; exit}' "$work/callgrind/$l")
            printf '%-14s %12d %9.2f %+8.1f%%\n' "$l" "$ir" "$(echo "$ir / $size" | bc -l)" \
                "$(echo "($ir - $base) * 100 / $base" | bc -l)"
        done
        echo "(target: each rule on costs at most 10 % more than none)"
    } | tee -a "$results"
fi
echo ""
echo "results in $results"
exit $status
}
