#!/bin/bash
# The benchmark: tvw against the floor (bench/floor.c) and against other
# formatters on a real corpus (a subset of Debian's linux-source-6.1), with
# tool and floor alternating in rounds so that both see the same machine.
# Also instructions per input byte of FormatSource (callgrind) and peak
# resident memory on large concatenated files. A script, never a test.
#
# Usage: bash bench/run.sh [options]
#   --rounds N     timed rounds per tool (default 3)
#   --tools LIST   comma-separated subset of: tvw,floor-fsync,indent,astyle,
#                  clang-format,uncrustify (default all of them), tvw-base,
#                  tvw-named (the files named one by one through xargs),
#                  tvw-jobs (-j on every processor against the floor run as
#                  as many processes), tvw-jobs-shm (the same in /dev/shm,
#                  and -j against -j:1 there);
#                  bcpp only with --bcpp. floor-fsync is the floor that also
#                  syncs each file before its rename, to show what a sync per
#                  file costs. tvw-base times the tvw binary named by BASE
#                  (an earlier build) in rounds alternating with this tree's
#                  tvw, to show what a change costs.
#   --bcpp         also time bcpp, one round (it takes about 12 minutes)
#   --no-big       skip the 16 MB / 80 MB file runs
#   --no-ipb       skip the callgrind counts
#   --peer-ipb     also count instructions per byte of the other formatters
# Environment: BUILD (tvw build directory, default bench/work/build); BASE
# (the tvw binary tvw-base compares with).
# Everything it makes lives under bench/work (gitignored); results go to
# bench/work/results.txt.
# The whole script is one group, read before it runs, so that editing the
# file during a run cannot change the run.
{
set -eu
export LC_ALL=C

bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
work="$bench/work"
build=${BUILD:-$work/build}
rounds=3
tools="tvw,floor-fsync,indent,astyle,clang-format,uncrustify"
with_bcpp=0
with_big=1
with_ipb=1
peer_ipb=0
while [ $# -gt 0 ]; do
    case "$1" in
        --rounds) rounds=$2; shift ;;
        --tools) tools=$2; shift ;;
        --bcpp) with_bcpp=1 ;;
        --no-big) with_big=0 ;;
        --no-ipb) with_ipb=0 ;;
        --peer-ipb) peer_ipb=1 ;;
        *) echo "run.sh: unknown option $1" >&2; exit 2 ;;
    esac
    shift
done

mkdir -p "$work"
results="$work/results.txt"
say() { echo "$*" | tee -a "$results"; }
: >"$results"
say "# bench/run.sh $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) CPUs, $(uname -r)"

# --- tools ------------------------------------------------------------------
. "$bench/corpus.sh"
bench_need linux-source-6.1:/usr/src/linux-source-6.1.tar.xz indent:/usr/bin/indent \
    astyle:/usr/bin/astyle uncrustify:/usr/bin/uncrustify bcpp:/usr/bin/bcpp \
    clang-format:/usr/bin/clang-format valgrind:/usr/bin/valgrind time:/usr/bin/time \
    xz-utils:/usr/bin/xz

# --- corpus -----------------------------------------------------------------
corpus="$work/corpus"
bench_corpus "$corpus" "$work"
nfiles=$(find "$corpus" -type f | wc -l)
nbytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s}')
say "corpus: $nfiles files, $nbytes bytes ($(cd "$corpus" && ls | tr '\n' ' '))"

# Large files: whole corpus .c files concatenated in name order until the size
# is reached (so the end is a file end, not half a line).
make_big() { # NAME BYTES
    local out="$work/big/$1"
    [ -f "$out" ] && return 0
    mkdir -p "$work/big"
    find "$corpus" -type f -name '*.c' | sort | while read -r f; do
        cat "$f"
        [ "$(stat -c %s "$out.part" 2>/dev/null || echo 0)" -ge "$2" ] && break
    done >"$out.part" || true
    mv "$out.part" "$out"
}

# --- builds -----------------------------------------------------------------
mkdir -p "$work/bin"
cc -O2 -o "$work/bin/floor" "$bench/floor.c"
build_tvw() {
    cmake -S "$repo" -B "$build" -DTEVRA_TESTS=OFF >/dev/null
    cmake --build "$build" --target tvw -j4 >/dev/null
    # A copy with its own settings file: no question before a file is replaced.
    cp "$build/tvw" "$work/bin/tvw"
    printf '[Options]\nAck=0\n' >"$work/bin/tevra.ini"
}

# --- timing -----------------------------------------------------------------
run_dir="$work/run"
fresh_copy() { # fresh copy of SRC at run_dir; not timed
    rm -rf "$run_dir"
    cp -a "$1" "$run_dir"
    sync
}
now() { date +%s.%N; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# Each runner formats every .c and .h file below run_dir in place.
run_floor() { "$work/bin/floor" "$run_dir" 2>/dev/null; }
# The same files named one by one, as git ls-files or a build tool hands
# them out: the list is made once, outside the timing, as such a tool has it.
run_tvw_named() {
    [ -s "$work/names" ] || (cd "$corpus" && find . -type f -name '*.[ch]' -printf '%P\0' | sort -z >"$work/names")
    (cd "$run_dir" && xargs -0 "$work/bin/tvw" -bn -s:0 <"$work/names" >"$work/tvw-named.out" 2>&1) || {
        rc=$?; [ $rc -eq 123 ] || { echo "tvw (named) failed with status $rc" >&2; return 1; }; }
}
# On every online processor, against the floor run as as many processes over
# the same files.
nproc_all=$(nproc)
run_floor_parallel() {
    find "$run_dir" -type f -name '*.[ch]' -print0 |
        xargs -0 -P "$nproc_all" -n 200 "$work/bin/floor" 2>/dev/null
}
run_tvw_jobs() {
    (cd "$run_dir" && "$work/bin/tvw" -j -bn -s:99 '*.c' '*.h' >"$work/tvw-jobs.out" 2>&1) || {
        rc=$?; [ $rc -eq 4 ] || { echo "tvw -j failed with status $rc" >&2; return 1; }; }
}
run_tvw_base() {
    (cd "$run_dir" && "$work/bin-base/tvw" -bn -s:99 '*.c' '*.h' >"$work/tvw-base.out" 2>&1) || {
        rc=$?; [ $rc -eq 4 ] || { echo "base tvw failed with status $rc" >&2; return 1; }; }
}
run_floor_sync() { "$work/bin/floor" -s "$run_dir" 2>/dev/null; }
run_tvw() {
    (cd "$run_dir" && "$work/bin/tvw" -bn -s:99 '*.c' '*.h' >"$work/tvw.out" 2>&1) || {
        rc=$?; [ $rc -eq 4 ] || { echo "tvw failed with status $rc" >&2; return 1; }; }
}
run_indent() {
    find "$run_dir" -type f -name '*.[ch]' -print0 |
        VERSION_CONTROL=none xargs -0 indent -npro -kr -i4 -nut -l10000 2>/dev/null || true
}
run_astyle() {
    local opts=(--indent=spaces=4 --keep-one-line-blocks --keep-one-line-statements --suffix=none --quiet)
    find "$run_dir" -type f -name '*.[ch]' ! -name '*,*' -print0 | xargs -0 astyle "${opts[@]}" || true
    # astyle stops at the first name holding a comma: those go through a pipe.
    find "$run_dir" -type f -name '*.[ch]' -name '*,*' -print0 |
        while IFS= read -r -d '' f; do astyle "${opts[@]}" <"$f" >"$f.~as" && mv "$f.~as" "$f"; done
}
# No include sorting, no comment reflow, no merging of short lines.
clang_format_style='{BasedOnStyle: LLVM, IndentWidth: 4, BreakBeforeBraces: Linux, ColumnLimit: 0, SortIncludes: false, IncludeBlocks: Preserve, ReflowComments: false, AllowShortBlocksOnASingleLine: Never, AllowShortFunctionsOnASingleLine: None, AllowShortIfStatementsOnASingleLine: Never, AllowShortLoopsOnASingleLine: false, AllowShortCaseLabelsOnASingleLine: false, AllowShortEnumsOnASingleLine: false, AllowShortLambdasOnASingleLine: None}'
run_clang_format() {
    find "$run_dir" -type f -name '*.[ch]' -print0 | xargs -0 clang-format -i \
        --style="$clang_format_style"
        2>/dev/null || true
}
run_uncrustify() {
    printf 'indent_columns=4\nindent_with_tabs=0\nalign_keep_tabs=true\n' >"$work/uncrustify.cfg"
    find "$run_dir" -type f -name '*.[ch]' | sort >"$work/unc.todo"
    # It stops at the first file it cannot parse; go on after that file.
    local restarts=0
    while [ -s "$work/unc.todo" ]; do
        if uncrustify -c "$work/uncrustify.cfg" --replace --no-backup -F "$work/unc.todo" >/dev/null 2>"$work/unc.err"; then
            break
        fi
        local bad
        bad=$(grep '^Parsing: ' "$work/unc.err" | tail -n 1 | sed 's/^Parsing: \(.*\) as language .*/\1/')
        [ -n "$bad" ] || break
        awk -v bad="$bad" 'go {print} $0 == bad {go = 1}' "$work/unc.todo" >"$work/unc.rest"
        mv "$work/unc.rest" "$work/unc.todo"
        restarts=$((restarts + 1))
    done
    echo "  uncrustify restarted $restarts times after a file it could not parse" >&2
}
run_bcpp() {
    printf 'use_tabs = no\nindent_spacing = 4\nkeep_comments_with_code = yes\nleave_comments_nocode = yes\nNonAscii_Quotes_to_Octal = no\nascii_chars_only = no\nprogram_output = no\nBackup_File = no\n' >"$work/bcpp.cfg"
    find "$run_dir" -type f -name '*.[ch]' -print0 |
        while IFS= read -r -d '' f; do
            bcpp -fnc "$work/bcpp.cfg" "$f" "$f.~bc" >/dev/null 2>&1 && mv "$f.~bc" "$f" || rm -f "$f.~bc"
        done
}

timed() { # RUNNER SRC -> seconds on stdout
    fresh_copy "$2"
    local t0 t1
    t0=$(now)
    "$1"
    t1=$(now)
    echo "$t1 - $t0" | bc -l
}

# Rounds of a reference and a tool over the same source, alternating;
# prints medians and their ratio.
compare_with() { # REF-NAME REF-RUNNER LABEL RUNNER SRC ROUNDS
    local ref=$1 refrun=$2 label=$3 runner=$4 src=$5 n=$6 fl=() tl=() r f t
    for r in $(seq 1 "$n"); do
        f=$(timed "$refrun" "$src")
        t=$(timed "$runner" "$src")
        fl+=("$f"); tl+=("$t")
        echo "  $label round $r: $ref $(printf %.3f "$f") s, tool $(printf %.3f "$t") s" >&2
    done
    local fm tm
    fm=$(printf '%s\n' "${fl[@]}" | median)
    tm=$(printf '%s\n' "${tl[@]}" | median)
    say "$(printf '%-26s %s %8.3f s  tool %8.3f s  ratio %6.3f x  (median of %d)' "$label" "$ref" "$fm" "$tm" "$(echo "$tm / $fm" | bc -l)" "$n")"
}
compare() { compare_with floor run_floor "$@"; } # LABEL RUNNER SRC ROUNDS

# This tree's tvw against the one BASE names.
compare_base() { # SRC ROUNDS
    mkdir -p "$work/bin-base"
    cp "$BASE" "$work/bin-base/tvw"
    cp "$work/bin/tevra.ini" "$work/bin-base/tevra.ini"
    compare_with base run_tvw_base "tvw vs base" run_tvw "$1" "$2"
}

# Checks that a tvw run over a fresh copy of the corpus changed nothing but
# the white space at the start of lines.
check_tvw_output() {
    fresh_copy "$corpus"
    run_tvw
    local a b changed
    a=$(cd "$corpus" && find . -type f -print0 | sort -z | xargs -0 cat | sed 's/^[ \t]*//' | md5sum)
    b=$(cd "$run_dir" && find . -type f -print0 | sort -z | xargs -0 cat | sed 's/^[ \t]*//' | md5sum)
    changed=$(diff -rq "$corpus" "$run_dir" | wc -l)
    if [ "$a" = "$b" ]; then
        say "tvw output check: $changed files changed, all only in leading white space"
    else
        say "tvw output check: FAILED, text beyond leading white space differs"
    fi
    say "tvw findings over the corpus: $(grep -c . "$work/tvw.out" || true) message lines (see $work/tvw.out)"
}

IFS=, read -r -a tool_list <<<"$tools"
has_tvw=0
for t in "${tool_list[@]}"; do case "$t" in tvw*) has_tvw=1 ;; esac; done
[ "$has_tvw" -eq 0 ] || build_tvw

say ""
say "## whole corpus, in-place re-indent vs the floor"
for t in "${tool_list[@]}"; do
    case "$t" in
        tvw) compare "tvw -bn -s:99" run_tvw "$corpus" "$rounds" ;;
        floor-fsync) compare "floor -s (fsync each file)" run_floor_sync "$corpus" "$rounds" ;;
        indent) compare "GNU indent $(indent --version | awk '{print $NF}')" run_indent "$corpus" "$rounds" ;;
        astyle) compare "astyle $(astyle --version | awk '{print $NF}')" run_astyle "$corpus" "$rounds" ;;
        clang-format) compare "clang-format $(clang-format --version | awk '{print $NF}')" run_clang_format "$corpus" "$rounds" ;;
        uncrustify) compare "$(uncrustify --version)" run_uncrustify "$corpus" "$rounds" ;;
        tvw-jobs) compare_with "floor -P$nproc_all" run_floor_parallel "tvw -j -bn -s:99" run_tvw_jobs "$corpus" "$rounds" ;;
        tvw-jobs-shm)
            # The same in memory (/dev/shm): what the threads gain where the
            # disk does not hold them back, against one thread.
            saved_run_dir=$run_dir
            run_dir=/dev/shm/tevra-bench-run
            compare_with "tvw -j:1" run_tvw "tvw -j (in /dev/shm)" run_tvw_jobs "$corpus" "$rounds"
            compare_with "floor -P$nproc_all" run_floor_parallel "tvw -j (in /dev/shm)" run_tvw_jobs "$corpus" "$rounds"
            rm -rf "$run_dir"
            run_dir=$saved_run_dir ;;
        tvw-named) compare "tvw -bn -s:0 NAME... (xargs)" run_tvw_named "$corpus" "$rounds" ;;
        tvw-base) [ -x "${BASE:-}" ] || { echo "run.sh: tvw-base needs BASE=<tvw binary>" >&2; exit 2; }
                  compare_base "$corpus" "$rounds" ;;
        *) echo "run.sh: unknown tool $t" >&2; exit 2 ;;
    esac
done
[ "$with_bcpp" -eq 0 ] || compare "bcpp" run_bcpp "$corpus" 1
[ "$has_tvw" -eq 0 ] || check_tvw_output

# --- large files: time against the floor, peak memory -------------------------
if [ "$with_big" -eq 1 ] && [ "$has_tvw" -eq 1 ]; then
    say ""
    say "## large files (tvw only: never give these to clang-format or uncrustify)"
    make_big big16.c 16000000
    make_big big80.c 80000000
    for name in big16.c big80.c; do
        mkdir -p "$work/one-$name"
        rm -f "$work/one-$name"/*
        cp "$work/big/$name" "$work/one-$name/"
        compare "$name ($(stat -c %s "$work/big/$name") bytes)" run_tvw "$work/one-$name" "$rounds"
        fresh_copy "$work/one-$name"
        peak=$(cd "$run_dir" && /usr/bin/time -f %M "$work/bin/tvw" -bn "$name" 2>&1 >/dev/null | tail -n 1)
        fresh_copy "$work/one-$name"
        fpeak=$(/usr/bin/time -f %M "$work/bin/floor" "$run_dir/$name" 2>&1 >/dev/null | tail -n 1)
        say "$(printf '%-26s peak RSS tvw %6d KB, floor %6d KB' "$name" "$peak" "$fpeak")"
    done
fi

# --- instructions per input byte ------------------------------------------------
ipb_file="$corpus/mm/memcontrol.c"
ipb_size=$(stat -c %s "$ipb_file")
count_ir() { # callgrind output file -> total instructions
    awk '/^(summary|totals):/ {print $2; exit}' "$1"
}
if [ "$with_ipb" -eq 1 ] && [ "$has_tvw" -eq 1 ]; then
    say ""
    say "## instructions per input byte, mm/memcontrol.c ($ipb_size bytes)"
    g++ -std=c++17 -O2 -g -I"$repo" -o "$work/bin/ipb_driver" "$bench/ipb_driver.cpp" \
        "$build/engine/libtevra_engine.a" "$build/sys/libtevra_sys.a"
    valgrind --tool=callgrind --toggle-collect='FormatSource*' \
        --callgrind-out-file="$work/callgrind.tvw" "$work/bin/ipb_driver" "$ipb_file" >/dev/null 2>&1
    ir=$(count_ir "$work/callgrind.tvw")
    say "$(printf '%-26s %12d instructions  %8.1f per byte' "FormatSource" "$ir" "$(echo "$ir / $ipb_size" | bc -l)")"
fi
if [ "$peer_ipb" -eq 1 ]; then
    mkdir -p "$work/ipb"
    peer_ir() { # LABEL COMMAND... (run on a fresh copy of the file as $work/ipb/memcontrol.c)
        local label=$1; shift
        cp "$ipb_file" "$work/ipb/memcontrol.c"
        (cd "$work/ipb" && VERSION_CONTROL=none valgrind --tool=callgrind \
            --callgrind-out-file="$work/callgrind.peer" "$@" >/dev/null 2>&1) || true
        local n; n=$(count_ir "$work/callgrind.peer")
        say "$(printf '%-26s %12d instructions  %8.1f per byte (whole process)' "$label" "$n" "$(echo "$n / $ipb_size" | bc -l)")"
    }
    peer_ir "cat" sh -c 'cat memcontrol.c >/dev/null'
    peer_ir "GNU indent" indent -npro -kr -i4 -nut -l10000 memcontrol.c
    peer_ir "astyle" astyle --indent=spaces=4 --keep-one-line-blocks --keep-one-line-statements --suffix=none --quiet memcontrol.c
    printf 'indent_columns=4\nindent_with_tabs=0\nalign_keep_tabs=true\n' >"$work/uncrustify.cfg"
    peer_ir "uncrustify" uncrustify -c "$work/uncrustify.cfg" --replace --no-backup -q memcontrol.c
    peer_ir "clang-format" clang-format -i --style="$clang_format_style" memcontrol.c
fi
rm -rf "$run_dir"
say ""
say "results in $results"
exit 0
}
