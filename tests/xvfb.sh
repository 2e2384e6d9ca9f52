# Sourced by the real-window tests: start_xvfb WORK [SIZE] starts an X server
# of the test's own on a free display (Xvfb writes the number it took to
# descriptor 3), sets xpid to its process and exports DISPLAY. The caller's
# fail ends the test when the server does not start.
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
