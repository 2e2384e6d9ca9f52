#!/usr/bin/env bash
# Builds tvw and runs it. Without arguments it beautifies a copy of the
# bundled sample tree and shows the run's messages and a before/after; with
# arguments it runs tvw with them in the current directory.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
bash "$top/scripts/deps.sh" build-essential cmake libfltk1.3-dev fonts-liberation2
cmake -S "$top" -B "$top/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTEVRA_TESTS=OFF >/dev/null
cmake --build "$top/build" --target tvw -j"$(nproc)" >/dev/null
if [ $# -gt 0 ]; then
    exec "$top/build/tvw" "$@"
fi

demo=$(mktemp -d "${TMPDIR:-/tmp}/tevra-demo.XXXXXX")
mkdir -p "$demo/bin"
cp "$top/build/tvw" "$demo/bin/tvw"
# The program reads its settings beside itself; this copy does not ask.
printf '[Options]\nAck=0\n' > "$demo/bin/tevra.ini"
cp -r "$top/sample" "$demo/before"
cp -r "$top/sample" "$demo/tree"
echo "== tvw -i:4 -tn '*.c' '*.h'   (in $demo/tree)"
status=0
# The demo stays in the terminal: with a display, a run with findings would
# open the window and wait for the user.
(cd "$demo/tree" && env -u DISPLAY -u WAYLAND_DISPLAY "$demo/bin/tvw" -i:4 -tn '*.c' '*.h') || status=$?
echo "== exit status $status"
echo "== before and after: src/list.c"
diff -u "$demo/before/src/list.c" "$demo/tree/src/list.c" || true
echo "== the whole tree is in $demo/tree, the backups beside each file (.bak)"
