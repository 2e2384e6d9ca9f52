#!/usr/bin/env bash
# The window layer and its X server: a server that takes the connection but
# never answers (stopped) makes the start give up after a few seconds and go
# on headless; a server that dies under a pending question ends the program
# as a failed run (the program's hook removes its temporary file, a message
# on standard error, status 4); the class icon is the window's icon.
# Usage: bash win_display_test.sh <tvw> <tests-dir>
set -u
build=$(dirname "$1")
sample=$build/tests/gui_sample
work=$(cd "$(mktemp -d)" && pwd -P)
xpid=
spid=

fail() {
    echo "win_display_test: $*" >&2
    for f in out err; do
        [ -s "$work/$f" ] && { echo "--- $f:" >&2; head -20 "$work/$f" >&2; }
    done
    exit 1
}

. "$(dirname "$0")/xvfb.sh"

cleanup() {
    end_processes "$spid" "$xpid"
    rm -rf "$work"
}
trap cleanup EXIT

need_tools Xvfb xdotool xprop
[ -x "$sample" ] || fail "no sample program at $sample"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
unset WAYLAND_DISPLAY
cd "$work" || fail "no work folder"

start_x() { start_xvfb "$work" 800x600x24; }

stop_x() {
    kill -CONT "$xpid" 2>/dev/null
    kill "$xpid" 2>/dev/null
    wait "$xpid" 2>/dev/null
    xpid=
}

# 1. A stopped server: the sample gives up on it and starts headless (which
# it reports as "no display", status 2) within the layer's three seconds.
start_x
kill -STOP "$xpid"
start=$(date +%s%N)
timeout 20 "$sample" >"$work/out" 2>"$work/err"
status=$?
ms=$((($(date +%s%N) - start) / 1000000))
[ "$status" -eq 2 ] && grep -q "no display" "$work/err" ||
    fail "with a stopped server the sample ended with $status after $ms ms, not as a headless start"
[ "$ms" -ge 2500 ] && [ "$ms" -lt 10000 ] || fail "giving up on a stopped server took $ms ms"
stop_x

# 2. The server dies while a question is pending.
start_x
: >"$work/out"
"$sample" >"$work/out" 2>"$work/err" &
spid=$!
for _ in $(seq 200); do
    grep -q '^ready$' "$work/out" && break
    sleep 0.05
done
grep -q '^ready$' "$work/out" || fail "the sample did not start"
id=$(timeout 10 xdotool search --sync --onlyvisible --name '^Sample$' | head -1)
[ -n "$id" ] || fail "no window 'Sample' appeared"

# The class icon (401) is the window's icon: 32 x 32, transparent at the
# corner, then the page's black outline, its white paper and a blue keyword.
icon=$(xprop -id "$id" -notype 32c _NET_WM_ICON | sed 's/^[^=]*= //')
IFS=', ' read -r -a px <<<"$icon"
[ "${px[0]:-}" = 32 ] && [ "${px[1]:-}" = 32 ] || fail "the window has no 32 x 32 icon: ${icon:0:60}"
pixel() { echo "${px[$((2 + $2 * 32 + $1))]}"; }
[ "$(pixel 0 0)" = 0 ] && [ "$(pixel 4 1)" = $((0xFF000000)) ] &&
    [ "$(pixel 6 6)" = $((0xFFFFFFFF)) ] && [ "$(pixel 7 5)" = $((0xFF0000C0)) ] ||
    fail "the window's icon is not TEVRA's: $(pixel 0 0) $(pixel 4 1) $(pixel 6 6) $(pixel 7 5)"

xdotool key alt+f
sleep 0.3
xdotool key a
for _ in $(seq 200); do
    grep -q '^ask shown$' "$work/out" && break
    sleep 0.05
done
[ -e "$work/pending.~00" ] || fail "the question did not leave its temporary file"
kill -KILL "$xpid"
wait "$xpid" 2>/dev/null
xpid=
await_exit spid 4 "the sample" "after losing its display" 5
grep -q "gui_sample: the connection to the display was lost" "$work/err" ||
    fail "no message on standard error"
grep -q '^display lost$' "$work/out" || fail "the program's hook did not run"
[ -e "$work/pending.~00" ] && fail "the temporary file was left behind"
echo "win_display_test: a stopped server gave up after $ms ms; a lost display ended with status 4, hook run, file removed"
