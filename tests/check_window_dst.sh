#!/usr/bin/env bash
# The window on a real X server across a daylight-saving fall-back: the run goes on.
# Usage: check_window_dst.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
# shellcheck source=support/window_check.sh
source "$(dirname "$0")/support/window_check.sh" "$@"

# libfaketime cannot be preloaded before the sanitizer's runtime.
if [ "$sanitized" = 1 ]; then
    echo "SKIP: libfaketime and AddressSanitizer do not go together"
    exit 77
fi
faketime_lib=$(compgen -G '/usr/lib/*/faketime/libfaketime.so.1' | head -1)
[ -n "$faketime_lib" ] || { echo "FAIL: no libfaketime (./build.sh deps)"; exit 1; }

{
    options_script
    printf 'click options.start\nwait 3\nshot ref-run.png\n'
} >ref.script
references ref ref-welcome.png ref-options.png ref-run.png
desktop

# 03:00 summer time in Berlin falls back to 02:00. The program's clock is set twenty seconds
# before it: room for the window to open and the run to start first.
fallback=$(date -d '2026-10-25 01:00:00 UTC' +%s)
off=$((fallback - 20 - $(date +%s)))
[ "$off" -ge 0 ] && off="+$off"
# The program's time now, as faketime gives it.
faked_now() { echo $(($(date +%s) + off)); }
past_fallback() { [ "$(faked_now)" -ge $((fallback + 5)) ]; }
# libfaketime preloaded without the faketime wrapper, whose named semaphore outlives a wrapper
# killed with its program and, its name taken from the process id, makes a later wrapper of a
# reused id fail at its start.
if start dst TZ=Europe/Berlin FUELSIM_PASS_RATE=1000 LD_PRELOAD="$faketime_lib" FAKETIME="$off"; then
    click welcome.next
    shows same dst-options ref-options.png 0 30,300,31,301 || fail "dst: no options dialog"
    click options.start
    shows same dst-run ref-run.png 0 0,495,800,512 || fail "dst: no run"
    [ "$(faked_now)" -lt "$fallback" ] || fail "dst: the run started after the fall-back"
    # Well after the fall-back the run goes on (vehicles come, services end, the panes count
    # down); a frozen clock would leave the picture still.
    until_true $((patience + 30)) past_fallback
    capture dst-1
    shows differ dst-2 dst-1.png 0,0,800,600 || fail "the run froze after the daylight-saving fall-back"
    kill "$pid"
    ended "$pid" || fail "dst: the window did not end on SIGTERM"
fi
window_finish
