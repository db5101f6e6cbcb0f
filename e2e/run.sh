#!/usr/bin/env bash
# End-to-end tests: the test build of Klov (klov-test) in a private X server, driven through WebKitWebDriver
# and real key presses. Usage: e2e/run.sh <build folder> [test files]; every test file when none is named.
# Installs nothing; prints "N passed, N failed" last.
set -uo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-build}" 2>/dev/null && pwd) || build=${1:-build}
shift || true
files=("$@")
[ ${#files[@]} -gt 0 ] || files=("$here"/tests/*.test.mjs)
binary="$build/klov-test"

finish() { # passed failed
    echo "$1 passed, $2 failed"
    [ "$2" -eq 0 ] && [ "$1" -gt 0 ]
    exit $?
}

for tool in Xvfb WebKitWebDriver xdotool xprop node; do
    command -v "$tool" >/dev/null || { echo "e2e: $tool is missing (scripts/setup.sh installs it)"; finish 0 1; }
done
[ -x "$binary" ] || { echo "e2e: $binary is not built"; finish 0 1; }

work=$(mktemp -d -t klov-e2e-run.XXXXXX)
xvfb_pid=""
tests_pid=""
cleanup() {
    # The tests run in a process group of their own: ending it ends the driver, every klov-test it started and
    # their web processes, whatever state a failed test left them in.
    [ -n "$tests_pid" ] && kill -TERM -- "-$tests_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill -TERM "$xvfb_pid" 2>/dev/null
    declare -F stop_session_bus >/dev/null && stop_session_bus "$work"
    sleep 0.2
    [ -n "$tests_pid" ] && kill -KILL -- "-$tests_pid" 2>/dev/null
    [ -n "$xvfb_pid" ] && kill -KILL "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

source "$here/lib/display.sh"
start_display "$work/xvfb.log" || { echo "e2e: cannot start Xvfb"; cat "$work/xvfb.log"; finish 0 1; }
prepare_environment "$work"
start_session_bus "$work" || { echo "e2e: cannot start a session bus"; finish 0 1; }
export KLOV_TEST_BINARY=$binary KLOV_DRAG_SOURCE="$build/e2e_drag_source"
# Screenshots outlive the run (the work folder does not), so they can be looked at afterwards.
export KLOV_E2E_ARTIFACTS=${KLOV_E2E_ARTIFACTS:-$(mktemp -d -t klov-e2e-artifacts.XXXXXX)}
# The workspaces the tests make go into the work folder, which goes at the end.
mkdir -p "$work/tmp" && export TMPDIR="$work/tmp"

# One test file at a time: they share the display and the keyboard.
setsid timeout --kill-after=10 1500 node --test --test-concurrency=1 --test-reporter=tap "${files[@]}" \
    >"$work/tap.log" 2>&1 &
tests_pid=$!
wait "$tests_pid"
status=$?
cat "$work/tap.log"
echo "e2e: screenshots in $KLOV_E2E_ARTIFACTS"

passed=$(sed -n 's/^# pass \([0-9]*\)$/\1/p' "$work/tap.log" | tail -1)
failed=$(sed -n 's/^# fail \([0-9]*\)$/\1/p' "$work/tap.log" | tail -1)
passed=${passed:-0}
failed=${failed:-0}
if [ "$status" -ne 0 ] && [ "$failed" -eq 0 ]; then
    echo "e2e: the test run ended with status $status"
    failed=1
fi
finish "$passed" "$failed"
