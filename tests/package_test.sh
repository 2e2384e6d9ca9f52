#!/bin/bash
# Makes the Debian package of the build with cpack in a scratch folder and
# checks it as a user and lintian would: the files, their modes and owners,
# the control fields and dependencies, lintian without an error, and the
# program extracted from it running as a filter and naming the user's
# settings file. Nothing is installed into the system.
# Usage: bash package_test.sh <tvw> <tests-dir>
# Needs: cmake (cpack with its DEB generator), dpkg-dev, lintian; without
# them the test is skipped (status 77).
set -u
build=$(cd "$(dirname "$1")" && pwd) || { echo "FAIL: no build beside '$1'"; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }

for tool in cpack dpkg-deb dpkg-shlibdeps lintian gzip readelf groff; do
    command -v "$tool" >/dev/null || skip "$tool not found (scripts/deps.sh dpkg-dev lintian)"
done
cpack --help | grep -q '^ *DEB  *=' || skip "cpack has no DEB generator"
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build"

scratch=$(mktemp -d "${TMPDIR:-/tmp}/tevra-package.XXXXXX")
trap 'rm -rf "$scratch"' EXIT

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$scratch/out" >"$scratch/cpack.log" 2>&1 ||
    { cat "$scratch/cpack.log"; fail "cpack -G DEB failed"; }
shopt -s nullglob
debs=("$scratch"/out/tevra_*.deb)
[ ${#debs[@]} -eq 1 ] || { cat "$scratch/cpack.log"; fail "cpack made ${#debs[@]} tevra_*.deb files"; }
deb=${debs[0]}
version=$("$1" --version | sed -n 's/^tvw //p')
[ "$(basename "$deb")" = "tevra_${version}_$(dpkg --print-architecture).deb" ] ||
    fail "unexpected package name $(basename "$deb") for version $version"

# The files, each owned by root with the modes Debian expects.
listing=$(dpkg-deb -c "$deb") || fail "dpkg-deb -c failed"
expected="./usr/
./usr/bin/
./usr/bin/tvw
./usr/share/
./usr/share/doc/
./usr/share/doc/tevra/
./usr/share/doc/tevra/changelog.gz
./usr/share/doc/tevra/copyright
./usr/share/doc/tevra/tevra.hlp
./usr/share/man/
./usr/share/man/man1/
./usr/share/man/man1/tvw.1.gz"
names=$(awk '{print $6}' <<<"$listing" | sort)
[ "$names" = "$expected" ] || fail "the package holds other files than expected:
$listing"
while read -r mode owner _ _ _ name; do
    case $name in
        */) want=drwxr-xr-x ;;
        ./usr/bin/tvw) want=-rwxr-xr-x ;;
        *) want=-rw-r--r-- ;;
    esac
    [ "$mode" = "$want" ] || fail "$name has mode $mode, not $want"
    [ "$owner" = root/root ] || fail "$name is owned by $owner, not root/root"
done <<<"$listing"

# The control fields; the dependencies come from dpkg-shlibdeps, so the
# libraries the program links appear with their packages' names.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = tevra ] || fail "Package is '$(field Package)'"
[ "$(field Version)" = "$version" ] || fail "Version is '$(field Version)', the program says $version"
[ "$(field Section)" = devel ] || fail "Section is '$(field Section)'"
[ "$(field Priority)" = optional ] || fail "Priority is '$(field Priority)'"
grep -q '^[^<]*[^ <] <[^@> ]*@[^> ]*>$' <<<"$(field Maintainer)" || fail "Maintainer '$(field Maintainer)' has no name and address"
depends=$(field Depends)
packages=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
for lib in libc6 libstdc++6 libfltk1.3 libx11-6; do
    grep -Fqx "$lib" <<<"$packages" || fail "Depends lacks $lib: $depends"
done
dpkg-deb -I "$deb" | grep -q '^ Description: re-indenter for C and C++ source files$' ||
    fail "no Description summary: $(dpkg-deb -I "$deb")"

# lintian: any error fails; warnings and notes are shown.
lintian "$deb" >"$scratch/lintian.log" 2>&1
status=$?
grep -v 'running with root privileges' "$scratch/lintian.log"
grep -q '^E: ' "$scratch/lintian.log" && fail "lintian reports errors"
[ $status -eq 0 ] || fail "lintian ended with status $status"

# What the package holds, extracted: a stripped program that runs, a manual
# page that renders without a warning, the build's help document.
root="$scratch/root"
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
tvw="$root/usr/bin/tvw"
readelf -S "$tvw" | grep -Eq '\.(symtab|debug_info|comment)\b' && fail "the packaged program is not stripped"
[ "$("$tvw" --version)" = "tvw $version" ] || fail "the packaged program says '$("$tvw" --version)'"
out=$(printf 'int f(){\nreturn 0;\n}\n' | DISPLAY= XDG_CONFIG_HOME="$scratch/config" "$tvw" - 2>&1)
[ "$out" = "$(printf 'int f(){\n    return 0;\n}')" ] || fail "the packaged filter gives: $out"
last=$(DISPLAY= XDG_CONFIG_HOME="$scratch/config" "$tvw" --help | tail -n 1)
[ "$last" = "Settings: $scratch/config/tevra/tevra.ini (not made yet: defaults apply)" ] ||
    fail "the packaged program names another settings file: $last"
[ ! -e "$scratch/config" ] || fail "the filter or the usage made a settings folder"
gzip -t "$root/usr/share/man/man1/tvw.1.gz" "$root/usr/share/doc/tevra/changelog.gz" || fail "a .gz file is broken"
warnings=$(gzip -dc "$root/usr/share/man/man1/tvw.1.gz" | groff -ww -z -man 2>&1)
[ -z "$warnings" ] || fail "groff warns about the packaged manual page: $warnings"
gzip -dc "$root/usr/share/doc/tevra/changelog.gz" | head -n 1 | grep -q "^tevra ($version) " ||
    fail "the changelog's first entry is not version $version"
cmp -s "$root/usr/share/doc/tevra/tevra.hlp" "$build/tevra.hlp" || fail "the packaged help differs from the build's"
echo "package: ok ($(basename "$deb"); Depends: $depends)"
