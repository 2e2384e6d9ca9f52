#!/usr/bin/env bash
# Drives the real tvw in an X server (Xvfb) with xdotool as a user would:
# the start-up notice, a specification typed into the field, Beautify, the
# question answered with the keyboard and with the mouse, the options dialog
# with Save, the help viewer and Exit; then start-up runs from the command
# line with and without a reason to show the window; every text of every
# dialog shown must stand inside its box. Leaves screenshots of
# the main window, the options dialog, the About box and the question box
# in the build's tests folder.
# Usage: bash app_gui_xvfb_test.sh <tvw> <tests-dir>
set -u
build=$(cd "$(dirname "$1")" && pwd)
tvw_built=$1
shots=$build/tests
work=$(cd "$(mktemp -d)" && pwd -P)
xpid=
tpid=

fail() {
    echo "app_gui_xvfb_test: $*" >&2
    for f in out err; do
        if [ -s "$work/$f" ]; then
            echo "--- $f:" >&2
            head -30 "$work/$f" >&2
        fi
    done
    exit 1
}

. "$(dirname "$0")/xvfb.sh"

cleanup() {
    end_processes "$tpid" "$xpid"
    rm -rf "$work"
}
trap cleanup EXIT

need_tools Xvfb xdotool import
[ -x "$tvw_built" ] || fail "no program at $tvw_built"
[ -f "$build/tevra.hlp" ] || fail "the build put no tevra.hlp beside the program"
mkdir -p "$shots"

# The program runs from a folder of its own, so its tevra.ini is the test's.
mkdir -p "$work/bin" "$work/tree/src"
cp "$tvw_built" "$build/tevra.hlp" "$work/bin/"
tvw=$work/bin/tvw
ini=$work/bin/tevra.ini
: >"$ini" # beside the program, where an installation keeps it
messy='int f(){
return 1;
}
'
tidy='int f(){
    return 1;
}
'
printf '%s' "$messy" >"$work/tree/src/a.c"
printf '%s' "$messy" >"$work/tree/src/b.c"

# Without a display, or with one that cannot be opened, the program stays
# in the console.
for display in "" ":4711"; do
    (cd "$work/tree" && DISPLAY=$display WAYLAND_DISPLAY= "$tvw" >"$work/out" 2>"$work/err")
    status=$?
    [ "$status" -eq 1 ] && grep -q '^usage: tvw' "$work/out" ||
        fail "with DISPLAY='$display' and no arguments: status $status, not the usage"
done

start_xvfb "$work"
export HOME=$work XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
# Every dialog the program shows reports where each of its texts was drawn.
export TEVRA_WIN_TEXT_REPORT=$work/texts

main_title='TEVRA C/C\+\+ Source Code Beautifier' # a pattern

start() {
    (cd "$work/tree" && exec "$tvw" "$@" >"$work/out" 2>"$work/err") &
    tpid=$!
}

# Ends with the given status within ten seconds.
expect_exit() { await_exit tpid "$1" "the program" "$2"; }

# Clicks the middle of the control at x, y, cx, cy (dialog units) of a box
# that is tw x th dialog units and stands at X, Y with WIDTH x HEIGHT pixels
# (a dialog's X window is its client area): the scale comes from the box,
# whatever the font's base units.
click_in_box() {
    xdotool mousemove $((X + ($1 * 2 + $3) * WIDTH / ($5 * 2))) \
        $((Y + ($2 * 2 + $4) * HEIGHT / ($6 * 2))) click 1
}
shot() {
    sleep 0.4
    import -window root "$shots/$1" || fail "no screenshot $1"
}
bar=20 # the menu bar above the client area

# --- Start without arguments: the notice for five seconds, then the dialog.
begin=$(date +%s.%N)
start
find_window "About TEVRA"
shot app_about.png
window_gone "About TEVRA" || sleep 4
window_gone "About TEVRA" || fail "the start-up notice stayed"
took=$(awk -v a="$begin" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
awk -v t="$took" 'BEGIN { exit !(t >= 4.5) }' || fail "the notice went after $took s"
find_window "$main_title"
mainX=$X mainY=$((Y + bar))

# The focus is in the file field: replace its text and press Enter.
xdotool key ctrl+a
xdotool type --delay 20 'src/*.c'
shot app_main_typed.png
xdotool key Return
find_window "Question Box"
shot app_question.png
xdotool key Return # Yes for a.c
sleep 0.5
find_window "Question Box"
click_in_box 65 55 35 15 214 74 # No for b.c
window_gone "Question Box" || fail "the question box stayed after No"
sleep 0.3
[ "$(cat "$work/tree/src/a.c")" = "${tidy%$'\n'}" ] || fail "a.c was not beautified"
[ "$(cat "$work/tree/src/b.c")" = "${messy%$'\n'}" ] || fail "b.c changed after No"
[ -f "$work/tree/src/a.c.bak" ] || fail "no backup of a.c"
shot app_main.png

# Options from the menu bar (Alt+O, or a click on it where the backend does
# not take the key yet): the step becomes 3, Save writes it.
xdotool key alt+o
if ! timeout 2 xdotool search --sync --onlyvisible --name '^TEVRA Options$' >/dev/null 2>&1; then
    xdotool mousemove $((mainX + 62)) $((mainY - bar / 2)) click 1
fi
find_window "TEVRA Options"
shot app_options.png
xdotool key ctrl+a
xdotool type --delay 20 '3'
xdotool key alt+s
window_gone "TEVRA Options" || fail "Save did not close the options dialog"
grep -qx 'IndentStep=3' "$ini" || fail "tevra.ini has no IndentStep=3: $(cat "$ini" 2>/dev/null)"

# Every text of the main dialog, the About box, the question box and the
# options dialog stands inside its box, on one line where the box holds one.
texts=$(bash "$2/gui/check_texts.sh" "$work/texts" - "About TEVRA" "Question Box" "TEVRA Options" 2>&1) ||
    fail "a text does not fit its box in the real window: $texts"

# The pane shows the files as they go by: two pictures of the window taken
# while a run over 40,000 files holds the loop must differ.
mkdir "$work/tree/many"
(cd "$work/tree/many" && yes 'int x;' | head -n 40000 | split -l 1 -a 5 --additional-suffix=.c - f)
last=$work/tree/many/$(cd "$work/tree/many" && ls | LC_ALL=C sort | tail -1).bak
find_window "$main_title"
xdotool key ctrl+a
xdotool type --delay 20 'many/*.c'
xdotool key Return
find_window "Question Box"
xdotool key alt+a # All: no more questions
find_window "$main_title"
sleep 0.3
import -window "$id" "rgb:$work/during1.rgb" || fail "no picture of the window"
sleep 0.4
import -window "$id" "rgb:$work/during2.rgb" || fail "no picture of the window"
[ -f "$last" ] && fail "the run was over before the second picture: too fast to see the pane draw"
cmp -s "$work/during1.rgb" "$work/during2.rgb" && fail "the window did not draw during the run"
for _ in $(seq 400); do # the run ends when its last file has its backup
    [ -f "$last" ] && break
    sleep 0.05
done
[ -f "$last" ] || fail "the run over many files did not end"
sleep 0.5

# The help viewer opens from Help / Overview and closes with the program.
xdotool key alt+h
sleep 0.3
xdotool key o
find_window "TEVRA Help"
shot app_help.png
find_window "$main_title"
# No window manager: the help stands over the main window and has the focus.
xdotool windowraise "$id"
xdotool windowfocus --sync "$id"
sleep 0.3
xdotool key alt+x # Exit
expect_exit 0 "after Exit"
window_gone "TEVRA Help" || fail "the help viewer stayed after Exit"
grep -q '^Bottom=' "$ini" || fail "Exit saved no placement"
grep -qx 'FileName=many/\*.c' "$ini" || fail "Exit did not remember the last run: $(cat "$ini")"

# --- A start-up run with nothing to show: no window, the paths saved.
printf '[Options]\nAck=0\n' >"$ini"
printf '%s' "$messy" >"$work/tree/x.c"
start -s:0 x.c
expect_exit 0 "after a clean start-up run"
xdotool search --name "^$main_title\$" >/dev/null 2>&1 && fail "a window was shown"
[ "$(cat "$work/out")" = "x.c

1 file(s) updated" ] || fail "the start-up run printed something else"
grep -qx 'FileName=-s:0 x.c' "$ini" || fail "the command line was not remembered"
grep -q '^\[Window\]' "$ini" && fail "a placement was saved for a window never shown"

# --- With findings: the window shows the messages, Enter ends it.
printf 'int f(){\nreturn 1;\n' >"$work/tree/bad.c"
start -s:0 bad.c
find_window "$main_title"
grep -q 'missing brackets/braces at end of file' "$work/out" ||
    fail "the findings did not reach standard output"
shot app_attention.png
xdotool key Return
expect_exit 4 "after Enter in a run with findings"
# --- A filter never opens a window, even with findings.
printf 'int f(){\nreturn 1;\n' | (cd "$work/tree" && timeout 10 "$tvw" - >"$work/out" 2>"$work/err")
status=$?
[ "$status" -eq 4 ] || fail "the filter ended with $status"
[ "$(head -2 "$work/out")" = "int f(){
    return 1;" ] || fail "the filter's text is not on standard output"
grep -q 'missing brackets/braces' "$work/err" || fail "the filter's findings are not on standard error"
texts=$(bash "$2/gui/check_texts.sh" "$work/texts" - 2>&1) ||
    fail "a text does not fit its box in the real window: $texts"
echo "app_gui_xvfb_test: all steps as expected, $texts texts inside their boxes; screenshots in $shots/app_*.png"
