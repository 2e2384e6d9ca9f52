#!/bin/bash
# The message pane's cost in a real window: 20,000 lines appended one by one
# (as a run's messages arrive) into the pane of the window layer's sample
# program under Xvfb with the FLTK backend, against the same appends into
# the headless model alone, the floor. Rounds alternate between the two.
# A script, never a test.
#
# Usage: bash bench/pane.sh [--rounds N]
# Environment: BUILD (build directory, default bench/work/build-pane).
{
set -eu
export LC_ALL=C
bench=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$bench")
build=${BUILD:-$bench/work/build-pane}
rounds=5
[ "${1:-}" = "--rounds" ] && rounds=$2
for tool in Xvfb xdotool; do
    command -v "$tool" >/dev/null || { echo "pane.sh: $tool is not installed" >&2; exit 1; }
done
mkdir -p "$build"
cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRA_TESTS=ON >/dev/null
cmake --build "$build" --target gui_sample -j4 >/dev/null
sample=$build/tests/gui_sample
tmp=$(mktemp -d)
xpid=
spid=
cleanup() {
    [ -n "$spid" ] && kill "$spid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$tmp"
}
trap cleanup EXIT
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$tmp/display" 2>/dev/null &
xpid=$!
for _ in $(seq 200); do grep -q '^[0-9]' "$tmp/display" 2>/dev/null && break; sleep 0.05; done
export DISPLAY=:$(head -1 "$tmp/display") HOME=$tmp XDG_CONFIG_HOME=$tmp/config XDG_DATA_HOME=$tmp/data

# Waits for a line starting with $1 in $2 and prints it.
wait_for() {
    for _ in $(seq 400); do
        grep -q "^$1" "$2" && break
        sleep 0.05
    done
    grep -m1 "^$1" "$2"
}

floor=() real=()
for round in $(seq "$rounds"); do
    ms=$("$sample" --fill-headless | sed -n 's/^fill ms=//p')
    floor+=("$ms")
    "$sample" >"$tmp/out" 2>/dev/null &
    spid=$!
    wait_for ready "$tmp/out" >/dev/null
    xdotool search --sync --onlyvisible --name '^Sample$' >/dev/null
    xdotool key alt+f
    sleep 0.3
    xdotool key f
    ms=$(wait_for "fill ms=" "$tmp/out" | sed 's/^fill ms=//')
    real+=("$ms")
    kill "$spid"
    wait "$spid" 2>/dev/null || true
    spid=
    echo "round $round: headless ${floor[-1]} ms, FLTK ${real[-1]} ms"
done
median() { printf '%s\n' "$@" | sort -n | sed -n "$((($# + 1) / 2))p"; }
f=$(median "${floor[@]}")
r=$(median "${real[@]}")
echo "median of $rounds rounds: headless model $f ms, FLTK window $r ms" \
    "($(awk -v r="$r" -v f="$f" 'BEGIN { if (f > 0) printf "%.1f x the floor", r / f; else printf "floor under 1 ms" }'))"
}
