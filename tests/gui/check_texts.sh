#!/usr/bin/env bash
# Checks the report a program writes with TEVRA_WIN_TEXT_REPORT set: every
# text of every dialog it showed was drawn inside its box, and on one line
# where the box is less than two lines of the dialog's font high. Each
# dialog title given must have reported at least one text ("-" for a
# dialog without a caption, such as a main window's). Prints how many texts
# it checked; on a misfit it prints the line and ends with status 1.
# Usage: bash check_texts.sh <report> <title>...
set -u
report=$1
shift
[ -s "$report" ] || {
    echo "check_texts: no texts were reported in $report" >&2
    exit 1
}
for title in "$@"; do
    grep -qF "text $title | " "$report" || {
        echo "check_texts: the dialog '$title' reported no texts" >&2
        exit 1
    }
done
# text <title> | <left> <top> <right> <bottom> <width> <height> <line> | <text>
awk -F' [|] ' '
    {
        n = split($2, v, " ")
        if (n != 7) { print "check_texts: cannot read: " $0; bad++; next }
        l = v[1]; t = v[2]; r = v[3]; b = v[4]; w = v[5]; h = v[6]; line = v[7]
        why = ""
        if (r <= l || b <= t) why = "nothing drawn"
        else if (l < 0 || r > w) why = "runs past its box sideways"
        else if (t < 0 || b > h) why = "runs past its box vertically (wrapped or cut)"
        else if (h < 2 * line && b - t > line) why = "takes more than one line"
        if (why != "") { print "check_texts: " why ": " $0; bad++ }
        texts++
    }
    END {
        if (bad) exit 1
        print texts
    }' "$report"
