#!/bin/bash
# Installs the build into a scratch prefix (cmake --install) and checks what
# lands where: the program runs from there, its manual page renders without
# a warning, and the help document stands where the program looks for it.
# Usage: bash install_test.sh <tvw> <tests-dir>
set -u
build=$(cd "$(dirname "$1")" && pwd) || { echo "FAIL: no build beside '$1'"; exit 1; }
prefix=$(mktemp -d "${TMPDIR:-/tmp}/tevra-install.XXXXXX")
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$prefix.log" 2>&1 || { cat "$prefix.log"; rm -f "$prefix.log"; fail "cmake --install failed"; }
rm -f "$prefix.log"
for f in bin/tvw share/man/man1/tvw.1 share/doc/tevra/tevra.hlp; do
    [ -f "$prefix/$f" ] || fail "$f was not installed"
done
[ -x "$prefix/bin/tvw" ] || fail "bin/tvw is not executable"
cmp -s "$prefix/share/doc/tevra/tevra.hlp" "$build/tevra.hlp" || fail "the installed help differs from the build's"

# The manual page: no warning from groff, and the sections a reader expects.
warnings=$(groff -ww -z -man "$prefix/share/man/man1/tvw.1" 2>&1)
[ -z "$warnings" ] || fail "groff warns about the manual page: $warnings"
text=$(MANWIDTH=80 man -l "$prefix/share/man/man1/tvw.1" 2>/dev/null)
for section in SYNOPSIS OPTIONS "EXIT STATUS" EXAMPLES; do
    grep -q "^$section" <<<"$text" || fail "the manual page has no $section"
done
for option in -bn -j --check --diff --skip-unchanged; do
    grep -q -- "$option" <<<"$text" || fail "the manual page does not describe $option"
done

# The installed program works, and keeps its settings in the user's folder.
out=$(printf 'int f()\n{\nx;\n}\n' | XDG_CONFIG_HOME="$prefix/config" DISPLAY= "$prefix/bin/tvw" -tn - 2>&1)
[ "$out" = "$(printf 'int f()\n{\n    x;\n}')" ] || fail "the installed program formats wrongly: $out"
mkdir "$prefix/work" && printf 'int f()\n{\nx;\n}\n' >"$prefix/work/a.c"
(cd "$prefix/work" && echo y | XDG_CONFIG_HOME="$prefix/config" DISPLAY= "$prefix/bin/tvw" -s:0 a.c >/dev/null) ||
    fail "the installed program's run failed"
grep -qx 'FileName=-s:0 a.c' "$prefix/config/tevra/tevra.ini" || fail "no settings in the user's folder"
echo "install: ok"
