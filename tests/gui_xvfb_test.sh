#!/usr/bin/env bash
# Drives the window layer's sample program in a real X server (Xvfb) with
# xdotool: clicks at places computed from dialog units, typed text, Tab,
# Enter, Escape, Alt+letter and the menu bar, a resize and a move, a modal
# box over a disabled owner, the close box, the file box and the help
# viewer, and checks every line the program reports. Leaves a screenshot beside the sample
# program.
# Usage: bash gui_xvfb_test.sh <tvw> <tests-dir>
set -u
build=$(dirname "$1")
sample=$build/tests/gui_sample
shot=$build/tests/gui_screenshot.png
work=$(cd "$(mktemp -d)" && pwd -P)
xpid=
spid=

fail() {
    echo "gui_xvfb_test: $*" >&2
    if [ -s "$work/out" ]; then
        echo "--- what the program reported:" >&2
        head -40 "$work/out" >&2
    fi
    if [ -s "$work/err" ]; then
        echo "--- its errors:" >&2
        head -20 "$work/err" >&2
    fi
    exit 1
}

cleanup() {
    [ -n "$spid" ] && kill "$spid" 2>/dev/null
    [ -n "$xpid" ] && kill "$xpid" 2>/dev/null
    wait 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT

for tool in Xvfb xdotool import; do
    command -v "$tool" >/dev/null || fail "$tool is not installed"
done
[ -x "$sample" ] || fail "no sample program at $sample"

# Without a display, or with one that cannot be opened, the layer falls back
# to headless instead of letting FLTK end the process.
for display in "" ":4711"; do
    DISPLAY=$display WAYLAND_DISPLAY= "$sample" >"$work/out" 2>"$work/err"
    status=$?
    [ "$status" -eq 2 ] && grep -q "no display" "$work/err" ||
        fail "with DISPLAY='$display' the sample ended with $status, not as a headless start"
done
: >"$work/out"
: >"$work/err"

# Xvfb takes a free display number itself and writes it to descriptor 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xpid=$!
for _ in $(seq 200); do
    grep -q '^[0-9]' "$work/display" 2>/dev/null && break
    sleep 0.05
done
grep -q '^[0-9]' "$work/display" || fail "Xvfb did not start: $(head -3 "$work/xvfb.log")"
export DISPLAY=:$(head -1 "$work/display")
unset WAYLAND_DISPLAY
# The layer's profile and menus stay inside the test.
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data

cd "$work" || fail "no work folder"
"$sample" >"$work/out" 2>"$work/err" &
spid=$!

n=0
# The next line the program reports, waited for up to ten seconds.
next_line() {
    n=$((n + 1))
    for _ in $(seq 200); do
        [ "$(wc -l <"$work/out")" -ge "$n" ] && break
        kill -0 "$spid" 2>/dev/null || break
        sleep 0.05
    done
    line=$(sed -n "${n}p" "$work/out")
}
expect() {
    next_line
    [ "$line" = "$1" ] || fail "line $n: expected '$1', got '${line:-nothing}'"
}

# The program ends by itself, with status 0, within five seconds.
expect_exit() {
    for _ in $(seq 100); do
        kill -0 "$spid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$spid" 2>/dev/null && fail "the program did not end $1"
    wait "$spid"
    rc=$?
    spid=
    [ "$rc" -eq 0 ] || fail "the program ended with status $rc $1"
}

# The window's client area on the screen: without a window manager the X
# window is the client area plus the menu bar, at the model's position.
find_window() {
    id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
    [ -n "$id" ] || fail "no window '$1' appeared"
    eval "$(xdotool getwindowgeometry --shell "$id")"
}

# Clicks the middle of the control at x, y, cx, cy (dialog units) in a
# client area whose top left corner is at ox, oy. Dialog units are 6 x 13
# base units: x = du * 6 / 4, y = du * 13 / 8.
click() {
    xdotool mousemove $(($1 + ($3 * 2 + $5) * 6 / 8)) $(($2 + ($4 * 2 + $6) * 13 / 16)) click 1
}

bar=20 # the layer's menu bar height
expect "ready"
find_window Sample
mainId=$id mainX=$X mainY=$((Y + bar)) mainW=$WIDTH mainH=$HEIGHT

# The edit has the focus from the dialog's start and lower-cases natively.
xdotool type --delay 40 'HeLLo'
xdotool key Tab
expect "killfocus 11"
click $mainX $mainY 8 58 40 14 # Press
expect "command 10"
xdotool key alt+c
expect "command 12 check=1"
click $mainX $mainY 40 8 100 12 # into the edit
xdotool key Return # the default button, as the focus is on no push button
expect "ok text=hello check=1"

# The menu bar: a command on the bar itself, then popup items by mnemonic.
xdotool mousemove $((mainX + 12)) $((mainY - bar / 2)) click 1
expect "menu 104"
xdotool key alt+f
sleep 0.3
xdotool key f
expect "filled 20000 lines"
next_line
ms=${line#fill ms=}
case $ms in
'' | *[!0-9]*) fail "line $n: expected the fill time, got '$line'" ;;
esac

# The user resizes and moves the window: the model hears of both.
xdotool windowsize "$id" 400 320
expect "size 400 300"
xdotool windowmove "$id" 100 90
for _ in $(seq 100); do
    eval "$(xdotool getwindowgeometry --shell "$id")"
    [ "$X" = 100 ] && break
    sleep 0.05
done
mainX=$X mainY=$((Y + bar)) mainW=$WIDTH mainH=$HEIGHT

# A modal box: centred over its owner, which ignores clicks meanwhile.
xdotool key alt+f
sleep 0.3
xdotool key a
expect "ask shown"
expect "killfocus 11" # disabling the owner took the focus from it
find_window Question
askX=$X askY=$Y
dx=$((askX + WIDTH / 2 - mainX - mainW / 2))
dy=$((askY + HEIGHT / 2 - mainY + bar - mainH / 2))
[ ${dx#-} -le 12 ] && [ ${dy#-} -le 24 ] ||
    fail "the box is not centred over its owner (off by $dx, $dy)"
click $mainX $mainY 8 58 40 14 # Press, under a modal box
sleep 0.5
import -window root "$shot" || fail "no screenshot"
click $askX $askY 84 30 40 14 # No
expect "ask 2"

# The focus went back to the owner's edit, keyboard included.
xdotool type --delay 40 'x'
xdotool key Return
expect "ok text=hellox check=1"

# The window manager's close box: the owner of a modal box ignores it; the
# box, which has a system menu, takes it as command 2.
closer=$build/tests/gui_close
[ -x "$closer" ] || fail "no close helper at $closer"
xdotool key alt+f
sleep 0.3
xdotool key a
expect "ask shown"
expect "killfocus 11"
find_window Question
"$closer" "$mainId" || fail "could not ask the main window to close"
sleep 0.3
"$closer" "$id" || fail "could not ask the box to close"
expect "ask 2"

# The file box keeps the layer's timers running and hands back the path.
echo text >"$work/pick.txt"
xdotool key alt+f
sleep 0.3
xdotool key o
expect "timer 1"
timeout 10 xdotool search --sync --onlyvisible --name '^Open Sample$' >/dev/null ||
    fail "no file box appeared"
xdotool type --delay 40 'pick.txt'
xdotool key Return
expect "open $work/pick.txt"

# The help viewer comes and goes.
echo '<html><head><title>Sample Help</title></head><body>Help.</body></html>' >"$work/sample.html"
xdotool key alt+f
sleep 0.3
xdotool key h
expect "help 1"
timeout 10 xdotool search --sync --onlyvisible --name '^Sample Help$' >/dev/null ||
    fail "the help viewer did not show the page"
xdotool key alt+f
sleep 0.3
xdotool key q
expect "help quit 1"
for _ in $(seq 100); do
    xdotool search --onlyvisible --name '^Sample Help$' >/dev/null || break
    sleep 0.05
done
xdotool search --onlyvisible --name '^Sample Help$' >/dev/null && fail "the help viewer stayed open"
xdotool key Escape
expect "cancel"
expect "quit"
expect_exit "after its window was destroyed"
lines=$(wc -l <"$work/out")
[ "$lines" -eq "$n" ] || fail "the program reported $((lines - n)) more lines than expected"

# Once more, ended through the main window's close box.
: >"$work/out"
n=0
"$sample" >"$work/out" 2>"$work/err" &
spid=$!
expect "ready"
find_window Sample
"$closer" "$id" || fail "could not ask the main window to close"
expect "quit"
expect_exit "after its close box"
n=$((n + lines))
echo "gui_xvfb_test: all $n reports as expected; screenshot in $shot"
