# Starts a private X server for the program under test. Source this file, then call start_display LOGFILE;
# it sets DISPLAY and xvfb_pid, or returns non-zero. The caller stops it with: kill "$xvfb_pid".
start_display() {
    local log=$1 n
    xvfb_pid=""
    # A display number nobody uses; Xvfb refuses one that is taken, so try the next.
    for n in $(seq 90 150); do
        [ -e "/tmp/.X$n-lock" ] || [ -e "/tmp/.X11-unix/X$n" ] && continue
        Xvfb ":$n" -screen 0 1600x1000x24 -nolisten tcp -noreset >"$log" 2>&1 &
        xvfb_pid=$!
        for _ in $(seq 100); do
            [ -e "/tmp/.X11-unix/X$n" ] && break
            kill -0 "$xvfb_pid" 2>/dev/null || break
            sleep 0.1
        done
        if [ -e "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
            export DISPLAY=":$n"
            return 0
        fi
        kill -KILL "$xvfb_pid" 2>/dev/null
        xvfb_pid=""
    done
    return 1
}

# What the program needs under Xvfb: no compositing (so screenshots show the page), no accessibility bus, no
# settings daemon, and private runtime and home folders.
prepare_environment() {
    local work=$1
    export WEBKIT_DISABLE_COMPOSITING_MODE=1 NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory
    export XDG_RUNTIME_DIR="$work/runtime" HOME="$work/home"
    mkdir -p "$XDG_RUNTIME_DIR" "$HOME"
    chmod 700 "$XDG_RUNTIME_DIR"
}

# A session bus of the run's own, so that nothing autolaunches one that outlives the run (each holds an
# inotify instance, and a machine has only so many). Call after prepare_environment; stop_session_bus ends
# it together with the accessibility bus that WebKit asks it to start.
start_session_bus() {
    local work=$1 out
    out=$(dbus-daemon --session --fork --print-address=1 --print-pid=1 --address="unix:path=$work/session-bus") || return 1
    export DBUS_SESSION_BUS_ADDRESS=$(echo "$out" | sed -n 1p)
    session_bus_pid=$(echo "$out" | sed -n 2p)
}

stop_session_bus() {
    local work=$1
    [ -n "${session_bus_pid:-}" ] && kill "$session_bus_pid" 2>/dev/null
    pkill -f "$work/runtime/at-spi" 2>/dev/null
    true
}
