#!/usr/bin/env bash
# Drives the window layer's sample program in a real X server (Xvfb) with
# xdotool: clicks at places computed from dialog units, typed text, Tab,
# Enter, Escape, Alt+letter and the menu bar, a resize and a move, a modal
# box over a disabled owner, the close box, the file box and the help
# viewer, and checks every line the program reports; then that every text
# of the programs' templates, and of setup's real dialog, is drawn inside
# its box. Leaves screenshots beside the sample program. It runs twice:
# without a window manager, then under twm, whose captions, close boxes,
# moves and resizes are the real ones.
# Usage: bash gui_xvfb_test.sh <tvw> <tests-dir> [plain|twm]
set -u
self=$(cd "$(dirname "$0")" && pwd)/$(basename "$0")
mode=${3:-plain}
build=$(dirname "$1")
sample=$build/tests/gui_sample
suffix=
[ "$mode" = twm ] && suffix=_twm
shot=$build/tests/gui_screenshot$suffix.png
work=$(cd "$(mktemp -d)" && pwd -P)
xpid=
spid=
wpid=

fail() {
    echo "gui_xvfb_test ($mode): $*" >&2
    [ -n "${DISPLAY:-}" ] && [ -n "$xpid" ] && import -window root "$build/tests/gui_failed$suffix.png" 2>/dev/null &&
        echo "--- the screen: $build/tests/gui_failed$suffix.png" >&2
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

. "$(dirname "$self")/xvfb.sh"

cleanup() {
    end_processes "$spid" "$wpid" "$xpid"
    rm -rf "$work"
}
trap cleanup EXIT

# No step may hang the test: every xdotool call gets ten seconds.
xdo=$(command -v xdotool)
xdotool() {
    timeout 10 "$xdo" "$@"
}

need_tools Xvfb xdotool import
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

start_xvfb "$work"

# The window manager: twm with a title bar of a close box (f.delete) and a
# resize box, windows placed where the program asks.
if [ "$mode" = twm ]; then
    command -v twm >/dev/null || fail "twm is not installed"
    cat >"$work/twmrc" <<'EOF'
TitleFont "fixed"
MenuFont "fixed"
IconFont "fixed"
ResizeFont "fixed"
IconManagerFont "fixed"
NoDefaults
NoGrabServer
RandomPlacement
UsePPosition "on"
DecorateTransients
LeftTitleButton ":delete" = f.delete
RightTitleButton ":resize" = f.resize
Button1 = : title : f.move
EOF
    LC_ALL=C twm -f "$work/twmrc" >"$work/twm.log" 2>&1 &
    wpid=$!
    sleep 1
    kill -0 "$wpid" 2>/dev/null || fail "twm did not start: $(grep -v lacking "$work/twm.log" | head -3)"
fi

# The window manager's close box of a window: twm's is the button at the
# left end of its title bar, 7 pixels right of the client area's left edge
# and 12 above its top; without a window manager the helper sends what a
# close box sends.
close_box() {
    if [ "$mode" = twm ]; then
        geometry "$1"
        xdotool mousemove $((X + 7)) $((Y - 12)) click 1
    else
        "$closer" "$1"
    fi
}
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
expect_exit() { await_exit spid 0 "the program" "$1" 5; }

# X, Y, WIDTH, HEIGHT of an X window on the screen (xdotool's own answer is
# off for a window inside a window manager's frame).
geometry() {
    eval "$(xwininfo -id "$1" | awk '/Absolute upper-left X/ {print "X=" $4}
        /Absolute upper-left Y/ {print "Y=" $4} /Width:/ {print "WIDTH=" $2}
        /Height:/ {print "HEIGHT=" $2}')"
}

# The window's client area on the screen: without a window manager the X
# window is the client area plus the menu bar, at the model's position.
find_window() {
    id=$(timeout 10 xdotool search --sync --onlyvisible --name "^$1\$" | head -1)
    [ -n "$id" ] || fail "no window '$1' appeared"
    [ "$mode" = twm ] && sleep 0.5 # the window manager puts it into its frame
    geometry "$id"
}

# Clicks the middle of the control at x, y, cx, cy (dialog units) in a
# client area whose top left corner is at ox, oy, with the dialog's base
# units ux x uy (the sample reports them): x = du * ux / 4, y = du * uy / 8.
click() {
    xdotool mousemove $(($1 + ($3 * 2 + $5) * ux / 8)) $(($2 + ($4 * 2 + $6) * uy / 16)) click 1
}

bar=20 # the layer's menu bar height
expect "ready"
next_line
read -r word ux uy <<<"$line"
[ "$word" = units ] && [ "${ux:-0}" -gt 0 ] && [ "${uy:-0}" -gt 0 ] || fail "line $n: expected the base units, got '$line'"
find_window Sample
mainId=$id mainX=$X mainY=$((Y + bar)) mainW=$WIDTH mainH=$HEIGHT
if [ "$mode" = twm ]; then
    # The window manager took the window into a frame of its own, whose
    # title bar carries the caption.
    parent=$(xwininfo -id "$id" -tree | sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p')
    root=$(xwininfo -root | sed -n 's/^xwininfo: Window id: \(0x[0-9a-f]*\).*/\1/p')
    [ -n "$parent" ] && [ "$parent" != "$root" ] || fail "twm did not frame the window"
fi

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
# The arrow keys go round the radio group One, Two and check what they reach.
click $mainX $mainY 78 37 28 10 # One
expect "killfocus 11"
expect "command 15"
xdotool key Right
expect "command 16"
xdotool key Down
expect "command 15"
# Tab into the field (back from the check box) selects all of it: typing
# replaces it.
click $mainX $mainY 40 8 100 12
xdotool key Tab
expect "killfocus 11"
xdotool key shift+Tab
sleep 0.2
xdotool type --delay 40 'hi'
xdotool key Return
expect "ok text=hi check=1"

# The menu bar: a command on the bar itself, then popup items by mnemonic.
xdotool mousemove $((mainX + 12)) $((mainY - bar / 2)) click 1
expect "menu 104"
xdotool key alt+a # the same command by its letter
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
# (Under twm the request goes through the window manager, which moves the
# frame.)
oldX=$mainX
xdotool windowmove "$id" 100 90
for _ in $(seq 100); do
    geometry "$id"
    [ "$X" != "$oldX" ] && break
    sleep 0.05
done
[ "$X" != "$oldX" ] || fail "the window did not move"
sleep 0.3
geometry "$id"
# twm gives the keyboard to the window under the pointer, which stayed.
xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 10))
mainX=$X mainY=$((Y + bar)) mainW=$WIDTH mainH=$HEIGHT

# A modal box: where its template puts it (30, 20 dialog units from the
# owner's client area, the box's client below its frame of 3 and caption of
# 18), over an owner that ignores clicks meanwhile.
xdotool key alt+f
sleep 0.3
xdotool key a
expect "ask shown"
expect "killfocus 11" # disabling the owner took the focus from it
find_window Question
askX=$X askY=$Y
dx=$((askX - mainX)) dy=$((askY - mainY))
[ "$dx" -eq $((30 * ux / 4 + 3)) ] && [ "$dy" -eq $((20 * uy / 8 + 3 + 18)) ] ||
    fail "the box is not where its template puts it (at $dx, $dy from the owner's client area)"
click $mainX $mainY 8 58 40 14 # Press, under a modal box
sleep 0.5
import -window root "$shot" || fail "no screenshot"
# The question (a centred multi-line edit without WS_BORDER at 36, 4, 96 x 22)
# has no frame, so the trimmed pane is its text alone, centred in the pane.
px() { echo $(($1 * ux / 4)); }
py() { echo $(($1 * uy / 8)); }
pw=$(px 96) ph=$(py 22)
read -r tw th tx ty <<<"$(convert "$shot" -crop "${pw}x${ph}+$((askX + $(px 36)))+$((askY + $(py 4)))" \
    +repage -trim -format '%w %h %X %Y' info:)"
tx=${tx#+} ty=${ty#+}
[ "$tx" -gt 2 ] && [ "$ty" -gt 0 ] && [ $((tx + tw)) -lt $((pw - 2)) ] ||
    fail "the question's pane has a frame or its text touches the edge (text ${tw}x$th at $tx,$ty in ${pw}x$ph)"
off=$((tx - (pw - tx - tw)))
[ ${off#-} -le 2 ] || fail "the question's text is not centred (left $tx, right $((pw - tx - tw)))"
click $askX $askY 84 30 40 14 # No
expect "ask 2"

# The focus went back to the owner's edit, keyboard included.
xdotool type --delay 40 'x'
xdotool key Return
expect "ok text=hix check=1"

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
close_box "$mainId" || fail "could not ask the main window to close"
sleep 0.3
close_box "$id" || fail "could not ask the box to close"
expect "ask 2"

# The file box keeps the layer's timers running, stands centred over the
# window, shows the filters as the program names them, resolves a typed name
# against its initial directory (dir/, not the working directory) and hands
# back the path; a typed pattern becomes the custom filter, which the next
# box starts with.
mkdir -p "$work/dir/sub"
echo text >"$work/dir/main.c"
echo text >"$work/dir/x.h"
echo text >"$work/main.c"
open_box() {
    xdotool key alt+f
    sleep 0.3
    xdotool key o
    expect "timer 1"
    boxId=$(timeout 10 xdotool search --sync --onlyvisible --name '^Open Sample$' | head -1)
    [ -n "$boxId" ] || fail "no file box appeared"
    sleep 0.3
}
open_box
geometry "$boxId"
# The model's outer rectangle of the main window: frame 4, caption 18.
cx=$((mainX + mainW / 2)) cy=$(((mainY - bar - 22 + mainY - bar + mainH + 4) / 2))
dx=$((X + WIDTH / 2 - cx)) dy=$((Y + HEIGHT / 2 - cy))
[ ${dx#-} -le 2 ] && [ ${dy#-} -le 2 ] || fail "the file box is not centred over the window (off by $dx, $dy)"
import -window root "$build/tests/gui_open$suffix.png" || fail "no screenshot"
xdotool type --delay 40 'main'
xdotool key Return # no such file: the box stays
sleep 0.3
xdotool key BackSpace BackSpace BackSpace BackSpace
xdotool type --delay 40 'main.c'
xdotool key Return
expect "open $work/dir/main.c filter=1 custom="
open_box
xdotool type --delay 40 '*.h'
xdotool key Return
sleep 0.3
xdotool key ctrl+a BackSpace
xdotool type --delay 40 'sub'
xdotool key Return
sleep 0.3
xdotool type --delay 40 '../x.h'
xdotool key Return
expect "open $work/dir/x.h filter=0 custom=*.h"
open_box
sleep 0.3
import -window root "$build/tests/gui_open_custom$suffix.png" || fail "no screenshot"
xdotool key Escape
expect "open cancelled custom=*.h"

# The help viewer comes and goes.
echo '<html><head><title>Sample Help</title></head><body>Help.</body></html>' >"$work/sample.html"
xdotool key alt+f
sleep 0.3
xdotool key h
expect "help 1"
timeout 10 xdotool search --sync --onlyvisible --name '^Sample Help$' >/dev/null ||
    fail "the help viewer did not show the page"
if [ "$mode" = twm ]; then
    # The main window comes back on top with the pointer over it, and the
    # keyboard with it.
    xdotool windowraise "$mainId"
    sleep 0.3
    geometry "$mainId"
    xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT - 10))
    sleep 0.3
fi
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
next_line # the units
find_window Sample
close_box "$id" || fail "could not ask the main window to close"
expect "quit"
expect_exit "after its close box"
n=$((n + lines))

# The programs' templates at the dialog units of the font the layer picked:
# every text fits its box as the layer measures it, and as the widget
# really draws it (the pixels of its text lie inside the box, on one line
# where the box holds one), which the screenshot shows as well.
fitshot=$build/tests/gui_fit$suffix.png
: >"$work/out"
"$sample" --fit >"$work/out" 2>"$work/err" &
spid=$!
for _ in $(seq 200); do
    grep -q '^fit ' "$work/out" && break
    sleep 0.05
done
grep -q '^fit [0-9]* texts, 0 misfits$' "$work/out" || fail "texts do not fit their boxes"
texts=$(sed -n 's/^fit \([0-9]*\) texts.*/\1/p' "$work/out")
[ "$texts" -ge 30 ] || fail "only $texts texts were checked"
find_window Fit
fitId=$id fitX=$X fitY=$Y
find_window Setup
sleep 0.5
import -window root "$fitshot" || fail "no screenshot"
# Scroll bars where the style asks for them: the main pane (5, 65, 240 x 106)
# has one along its right edge; setup's info pane (5, 91, 245 x 102) has
# none, so its paper reaches the frame.
colour() { convert "$fitshot" -format "%[hex:p{$1,$2}]" info:; }
edge=$(colour $((fitX + 245 * ux / 4 - 5)) $((fitY + bar + 100 * uy / 8)))
[ "$edge" != FFFFFF ] || fail "the main pane has no vertical scroll bar"
edge=$(colour $((X + 250 * ux / 4 - 5)) $((Y + 140 * uy / 8)))
[ "$edge" = FFFFFF ] || fail "setup's info pane has a scroll bar it does not ask for ($edge)"
id=$fitId
close_box "$id" || fail "could not close the fit window"
for _ in $(seq 100); do
    kill -0 "$spid" 2>/dev/null || break
    sleep 0.05
done
wait "$spid"
rc=$?
spid=
[ "$rc" -eq 0 ] || fail "the fit check ended with status $rc"
# The real programs' dialogs: setup's main dialog, as setup draws it, holds
# every text inside its box (the real window test of tvw checks tvw's).
setup=$build/setup/setup
[ -x "$setup" ] || fail "no setup program at $setup"
: >"$work/out"
TEVRA_WIN_TEXT_REPORT=$work/setup_texts "$setup" >"$work/out" 2>"$work/err" &
spid=$!
find_window "Setup for TEVRA"
sleep 0.3
setupTexts=$(bash "$(dirname "$self")/gui/check_texts.sh" "$work/setup_texts" - 2>&1) ||
    fail "a text of setup's dialog does not fit its box: $setupTexts"
[ "$setupTexts" -ge 5 ] || fail "setup reported only $setupTexts texts"
kill "$spid"
wait "$spid" 2>/dev/null
spid=
echo "gui_xvfb_test ($mode): all $n reports as expected, $texts texts fit, $setupTexts of setup's; screenshots in $shot and $fitshot"
if [ "$mode" = plain ]; then
    cd / && cleanup
    trap - EXIT
    exec bash "$self" "$1" "$2" twm
fi
