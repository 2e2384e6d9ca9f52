# Sourced by the real-window tests. The caller defines fail, which ends the
# test with its message.
#   need_tools TOOL...     fails unless every tool is on the PATH
#   start_xvfb WORK [SIZE] starts an X server of the test's own on a free
#                          display (Xvfb writes the number it took to
#                          descriptor 3), sets xpid to its process and
#                          exports DISPLAY; fails when the server does not
#                          start
#   end_processes PID...   ends the test's own processes (a stopped one is
#                          continued first, so that it can end) and waits
need_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null || fail "$tool is not installed"
    done
}

start_xvfb() {
    local work=$1 size=${2:-1024x768x24}
    : >"$work/display"
    Xvfb -displayfd 3 -screen 0 "$size" -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
    xpid=$!
    for _ in $(seq 200); do
        grep -q '^[0-9]' "$work/display" 2>/dev/null && break
        sleep 0.05
    done
    grep -q '^[0-9]' "$work/display" || fail "Xvfb did not start: $(head -3 "$work/xvfb.log")"
    export DISPLAY=:$(head -1 "$work/display")
    unset WAYLAND_DISPLAY
}

end_processes() {
    local pid
    for pid in "$@"; do
        [ -n "$pid" ] || continue
        kill -CONT "$pid" 2>/dev/null
        kill "$pid" 2>/dev/null
    done
    wait 2>/dev/null
}
