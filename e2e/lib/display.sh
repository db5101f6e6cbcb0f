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
