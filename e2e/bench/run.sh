#!/usr/bin/env bash
# Figures of the test build under Xvfb. Usage: e2e/bench/run.sh <build folder> [scripts]; every script
# (start-up, command channel, editor, workbench, palette and find) when none is named.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" && pwd) || exit 1
shift || true
scripts=("$@")
[ ${#scripts[@]} -gt 0 ] || scripts=("$here"/*.mjs)
work=$(mktemp -d -t klov-bench.XXXXXX)
bench_pid=""
cleanup() {
    [ -n "$bench_pid" ] && kill -KILL -- "-$bench_pid" 2>/dev/null
    [ -n "${xvfb_pid:-}" ] && kill -TERM "$xvfb_pid" 2>/dev/null
    declare -F stop_session_bus >/dev/null && stop_session_bus "$work"
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source "$here/../lib/display.sh"
start_display "$work/xvfb.log" || { echo "bench: cannot start Xvfb"; exit 1; }
prepare_environment "$work"
start_session_bus "$work" || { echo "bench: cannot start a session bus"; exit 1; }
# Figures are taken with the web view as the program sets it up: compositing on a machine with a GPU, off
# without one (the tests turn it off everywhere, so that screenshots show the page).
unset WEBKIT_DISABLE_COMPOSITING_MODE
export KLOV_TEST_BINARY="$build/klov-test"
# The workspaces the benches make (some of 20 MB and more) go into the work folder, which goes at the end.
mkdir -p "$work/tmp" && export TMPDIR="$work/tmp"

setsid bash -c 'for s in "$@"; do case "$s" in */stats.mjs|*/texts.mjs|*/frames.mjs|*/keys.mjs) ;; *) node "$s" || exit 1 ;; esac; done' _ "${scripts[@]}" &
bench_pid=$!
wait "$bench_pid"
