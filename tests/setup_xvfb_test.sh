#!/usr/bin/env bash
# Builds the distribution and installs from it as a user would: the real
# setup from build/dist in an X server (Xvfb), driven with xdotool in a
# scratch HOME. Types a home directory, leaves the field, presses Install,
# answers the question and closes the closing message; checks the installed
# files (bytes, times, modes), the record, the profile entry and the menu
# files (desktop-file-validate), runs the installed tvw; then runs setup
# again and uninstalls. Without a display setup must refuse to start.
# Leaves screenshots of the dialog, the question and the closing message in
# build/tests/.
# Usage: bash setup_xvfb_test.sh <tvw> <tests-dir>
set -u
build=$(cd "$(dirname "$1")" && pwd)
dist=$build/dist
shots=$build/tests
work=$(cd "$(mktemp -d)" && pwd -P)
xpid=
spid=

fail() {
    echo "setup_xvfb_test: $*" >&2
    [ -s "$work/err" ] && { echo "--- setup's errors:" >&2; head -20 "$work/err" >&2; }
    exit 1
}

. "$(dirname "$0")/xvfb.sh"

cleanup() {
    end_processes "$spid" "$xpid"
    rm -rf "$work"
}
trap cleanup EXIT

need_tools Xvfb xdotool import desktop-file-validate cmake

# The distribution, made by the build target a user runs.
cmake --build "$build" --target dist >"$work/dist.log" 2>&1 || fail "the dist target failed: $(tail -5 "$work/dist.log")"
for f in setup bin/tvw bin/tevra.hlp bin/tevra.ini; do
    [ -f "$dist/$f" ] || fail "the distribution has no $f"
done
[ -x "$dist/setup" ] && [ -x "$dist/bin/tvw" ] || fail "the distribution's programs are not executable"
grep -qx 'Version=231' "$dist/bin/tevra.ini" || fail "the distribution's tevra.ini holds no Version=231"

# The layer's profile and the menus stay inside the test.
mkdir -p "$work/home"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/data
unset WAYLAND_DISPLAY

# Without a display setup says so and ends with status 1.
DISPLAY= "$dist/setup" >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "without a display setup ended with $status, not 1"
grep -q "needs a display" "$work/err" || fail "without a display setup did not say it needs one"
[ -s "$work/out" ] && fail "without a display setup wrote to standard output"
[ -e "$HOME/tevra" ] && fail "without a display setup created something"

# An X server on a display of our own.
start_xvfb "$work"

# find_window gives the window's client area on the screen: without a
# window manager the X window is the client area, at the model's position.

# Clicks the middle of the control at x, y, cx, cy (dialog units) in a
# client area whose top left corner is at ox, oy: x = du * 6 / 4,
# y = du * 13 / 8.
click() {
    xdotool mousemove $(($1 + ($3 * 2 + $5) * 6 / 8)) $(($2 + ($4 * 2 + $6) * 13 / 16)) click 1
}

# Setup ends by itself within ten seconds, with status 0.
expect_exit() { await_exit spid 0 setup "$1"; }

shoot() {
    sleep 0.5
    import -window root "$shots/$1" || fail "no screenshot $1"
}

target=$HOME/apps/tevra

# --- Install ---------------------------------------------------------------
"$dist/setup" >"$work/out" 2>"$work/err" &
spid=$!
find_window "Setup for TEVRA"
mx=$X my=$Y
# The Home Directory field has the focus from the start.
xdotool key ctrl+a
xdotool type --delay 20 "$target"
xdotool key Tab
sleep 0.3
xdotool key ctrl+a
xdotool type --delay 20 "TEVRA Tools"
shoot setup_dialog.png
click $mx $my 20 200 50 14 # Install
find_window "Question Box"
shoot setup_question.png
click $X $Y 60 65 35 15 # Yes
window_gone "Question Box" || fail "the question box stayed"
find_window "Message Box"
shoot setup_closing.png
click $X $Y 105 65 35 15 # OK
expect_exit "after the install"

# The files: the distribution's bytes, modes and modification times.
for f in tvw tevra.hlp tevra.ini; do
    [ -f "$target/$f" ] || fail "$f was not installed"
    cmp -s "$dist/bin/$f" "$target/$f" || fail "$f differs from the distribution's"
    [ "$(stat -c %a "$dist/bin/$f")" = "$(stat -c %a "$target/$f")" ] || fail "$f has another mode"
    [ "$(stat -c %y "$dist/bin/$f")" = "$(stat -c %y "$target/$f")" ] ||
        fail "$f has another time: $(stat -c %y "$target/$f") for $(stat -c %y "$dist/bin/$f")"
done
[ -x "$target/tvw" ] || fail "the installed tvw cannot run"
[ "$(ls -A "$target" | sort | tr '\n' ' ')" = "tevra.hlp tevra.ini tevra.rec tvw " ] ||
    fail "the home directory holds $(ls -A "$target")"
printf '[Installation]\nVersion=231\nProgramGroup=TEVRA Tools\n' | cmp -s - "$target/tevra.rec" ||
    fail "the record reads: $(cat "$target/tevra.rec")"
grep -qx "HomeDir=$target" "$XDG_CONFIG_HOME/win.ini" || fail "no HomeDir in the profile: $(cat "$XDG_CONFIG_HOME/win.ini")"

# The installed program runs, beside its settings file.
version=$("$target/tvw" --version) || fail "the installed tvw --version failed"
case $version in
"tvw "*) ;;
*) fail "the installed tvw --version printed '$version'" ;;
esac
formatted=$(printf 'int f()\n{\nreturn 1;\n}\n' | "$target/tvw" -tn -) || fail "the installed tvw did not format"
[ "$formatted" = "$(printf 'int f()\n{\n    return 1;\n}')" ] || fail "the installed tvw formatted '$formatted'"

# The menu: the group's submenu and the item, valid freedesktop files.
entries=$(find "$XDG_DATA_HOME" -name '*.desktop' -o -name '*.directory' | sort)
[ "$(echo "$entries" | wc -l)" -eq 2 ] || fail "the menu files are: $entries"
for e in $entries; do
    desktop-file-validate "$e" >"$work/validate" 2>&1 || fail "$e is not valid: $(cat "$work/validate")"
done
item=$(find "$XDG_DATA_HOME/applications" -name '*.desktop')
grep -qx 'Name=TEVRA C/C++ Source Beautifier' "$item" || fail "the item is named otherwise: $(cat "$item")"
grep -q "^Exec=.*$target/tvw" "$item" || fail "the item does not start the installed tvw: $(cat "$item")"
icon=$(sed -n 's/^Icon=//p' "$item")
[ -z "$icon" ] || [ -s "$icon" ] || fail "the item's icon $icon is missing"
grep -qx 'Name=TEVRA Tools' "$XDG_DATA_HOME"/desktop-directories/*.directory || fail "the group is named otherwise"
[ "$(find "$XDG_CONFIG_HOME/menus" -name '*.menu' | wc -l)" -eq 1 ] || fail "no merged menu for the group"

# --- Uninstall -------------------------------------------------------------
# Setup proposes the installation it recorded, and offers Uninstall.
"$dist/setup" >"$work/out" 2>"$work/err" &
spid=$!
find_window "Setup for TEVRA"
mx=$X my=$Y
shoot setup_found.png
click $mx $my 91 200 50 14 # Uninstall
find_window "Message Box"
shoot setup_uninstalled.png
click $X $Y 105 65 35 15 # OK
expect_exit "after the uninstall"

[ -d "$target" ] || fail "the home directory itself was removed"
[ -z "$(ls -A "$target")" ] || fail "after the uninstall the home directory holds $(ls -A "$target")"
[ -z "$(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/menus" -type f)" ] ||
    fail "menu files are left: $(find "$XDG_DATA_HOME" "$XDG_CONFIG_HOME/menus" -type f)"
grep -qx "HomeDir=" "$XDG_CONFIG_HOME/win.ini" || fail "HomeDir was not emptied: $(cat "$XDG_CONFIG_HOME/win.ini")"
echo "setup_xvfb_test: installed, checked and uninstalled; screenshots in $shots/setup_*.png"
