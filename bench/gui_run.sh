#!/bin/bash
# What the window costs a run: Beautify pressed in the main dialog of a real
# window (FLTK under Xvfb) over a copy of the kernel corpus, against the same
# run started from the command line without a display, same settings and
# arguments, in alternating rounds on fresh copies. A script, never a test.
#
# The window's time runs from the Enter that presses Beautify to the end of
# the process: an Alt+X sent right after Enter waits in the X queue until the
# run gives the loop back, so the exit (a few milliseconds) is included.
#
# Usage: bash bench/gui_run.sh [--rounds N]
# Environment: BUILD (build directory, default bench/work/build-gui);
# CORPUS (default bench/work/corpus, never modified: each round formats a
# copy).
{
set -eu
export LC_ALL=C
bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
build=${BUILD:-$bench/work/build-gui}
corpus=${CORPUS:-$bench/work/corpus}
rounds=3
[ "${1:-}" = "--rounds" ] && rounds=$2
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "gui_run.sh: $tool is not installed" >&2; exit 1; }
done
[ -d "$corpus" ] || { echo "gui_run.sh: no corpus at $corpus (bench/run.sh unpacks it)" >&2; exit 1; }
mkdir -p "$build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tvw -j4 >/dev/null

work=$bench/work/gui
rm -rf "$work"
mkdir -p "$work/bin"
cp "$build/tvw" "$work/bin/"
# No question, no backup, 99 levels: the settings bench/run.sh gives tvw.
settings='[Options]
Ack=0
Backup=0
SearchDir=1
SearchDirMax=99
'
xpid=
tpid=
cleanup() {
    [ -n "$tpid" ] && kill "$tpid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work/tree-console" "$work/tree-window"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xpid=$!
for _ in $(seq 200); do grep -q '^[0-9]' "$work/display" 2>/dev/null && break; sleep 0.05; done
display=:$(head -1 "$work/display")
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

# A fresh copy of the corpus as $work/tree-$1.
fresh_tree() {
    rm -rf "$work/tree-$1"
    cp -a "$corpus" "$work/tree-$1"
    printf '%s' "$settings" >"$work/bin/tevra.ini"
    sync
}
now() { date +%s.%N; }

console_round() {
    fresh_tree console
    local t0 t1
    t0=$(now)
    (cd "$work/tree-console" && DISPLAY= WAYLAND_DISPLAY= "$work/bin/tvw" -bn -s:99 '*.c' '*.h' \
        >"$work/console.out" 2>&1) || true
    t1=$(now)
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

window_round() {
    fresh_tree window
    (cd "$work/tree-window" && DISPLAY=$display exec "$work/bin/tvw" >/dev/null 2>&1) &
    tpid=$!
    DISPLAY=$display xdotool search --sync --onlyvisible --name '^About TEVRA$' >/dev/null
    # The start-up notice goes after five seconds; then the field has the focus.
    for _ in $(seq 200); do
        DISPLAY=$display xdotool search --onlyvisible --name '^About TEVRA$' >/dev/null 2>&1 || break
        sleep 0.05
    done
    sleep 0.3
    DISPLAY=$display xdotool key ctrl+a
    DISPLAY=$display xdotool type --delay 5 -- "-bn -s:99 *.c *.h"
    sleep 0.3
    local t0 t1
    t0=$(now)
    DISPLAY=$display xdotool key Return
    if [ "${1:-}" = scroll ]; then
        # The run is over when the program stops using the processor; then
        # the time is what a click into the pane, paging through all its
        # lines up and back down, and Exit take.
        local busy=0 last=-1 idle=0
        while [ "$idle" -lt 5 ]; do
            sleep 0.1
            busy=$(awk '{ print $14 + $15 }' "/proc/$tpid/stat")
            if [ "$busy" = "$last" ]; then idle=$((idle + 1)); else idle=0; fi
            last=$busy
        done
        t0=$(now)
        eval "$(DISPLAY=$display xdotool search --onlyvisible --name '^TEVRA C/C\+\+' getwindowgeometry --shell)"
        DISPLAY=$display xdotool mousemove $((X + 190)) $((Y + 20 + 190)) click 1
        DISPLAY=$display xdotool key --delay 0 --repeat 100 Page_Up
        DISPLAY=$display xdotool key --delay 0 --repeat 100 Page_Down
    fi
    DISPLAY=$display xdotool key alt+x
    wait "$tpid" || true
    t1=$(now)
    tpid=
    awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.3f", b - a }'
}

files=$(find "$corpus" -type f \( -name '*.c' -o -name '*.h' \) | wc -l)
bytes=$(find "$corpus" -type f \( -name '*.c' -o -name '*.h' \) -printf '%s\n' | awk '{ s += $1 } END { print s }')
echo "# bench/gui_run.sh $(date -u '+%Y-%m-%d %H:%M UTC') on $(nproc) CPUs: $files files, $bytes bytes, $rounds rounds"
console=() window=()
for round in $(seq "$rounds"); do
    console+=("$(console_round)")
    window+=("$(window_round)")
    echo "round $round: command line ${console[-1]} s, Beautify in the window ${window[-1]} s"
done
lines=$(wc -l <"$work/console.out")
# Both ways must have made the same tree.
diff -r "$work/tree-console" "$work/tree-window" >/dev/null ||
    { echo "gui_run.sh: the window's run left another tree than the command line's" >&2; exit 1; }
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
c=$(median "${console[@]}")
w=$(median "${window[@]}")
echo "median of $rounds rounds: command line $c s, window $w s" \
    "($(awk -v w="$w" -v c="$c" 'BEGIN { printf "%+.1f %%", (w / c - 1) * 100 }')); $lines message lines per run"
# Once more, then the full pane scrolled by 200 page keys and Exit.
s=$(window_round scroll)
echo "after a window run: a click into the $lines-line pane, 100 Page Up, 100 Page Down and Exit: $s s"
}
