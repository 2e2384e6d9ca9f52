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
#   find_window NAME [SECONDS]
#                          waits (10 seconds) for a visible window of that
#                          name and sets X, Y, WIDTH, HEIGHT to the X
#                          window's geometry; fails when none appears
#   window_gone NAME       waits up to five seconds until no visible window
#                          has the name; returns 1 when one stays
#   await_exit VAR STATUS WHO WHEN [SECONDS]
#                          the process whose id VAR holds ends within
#                          SECONDS (10) with STATUS, else the test fails
#                          with "WHO did not end WHEN" or the status; VAR is
#                          cleared, so that cleanup leaves it alone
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

find_window() {
    id=$(timeout "${2:-10}" xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -1)
    [ -n "$id" ] || fail "no window '$1' appeared"
    eval "$(xdotool getwindowgeometry --shell "$id")"
}

window_gone() {
    for _ in $(seq 100); do
        xdotool search --onlyvisible --name "^$1\$" >/dev/null 2>&1 || return 0
        sleep 0.05
    done
    return 1
}

await_exit() {
    local var=$1 want=$2 who=$3 when=$4 pid=${!1} rc
    for _ in $(seq $((${5:-10} * 20))); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$pid" 2>/dev/null && fail "$who did not end $when"
    wait "$pid"
    rc=$?
    printf -v "$var" '%s' ''
    [ "$rc" -eq "$want" ] || fail "$who ended with status $rc, not $want, $when"
}
