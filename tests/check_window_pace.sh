#!/usr/bin/env bash
# The window on a real X server at another pace: a run at ×16 and ×8, paused on the way, is the
# run of the headless machine's virtual clock. The same seed and the same clicks (two pumps, the
# smallest tank) give the same report.dat, pause and all, however loaded the machine is; the
# machine's keys (F9, F10, Shift+F10, Pause) end no run: the run ends by the empty tank's notice.
# Before the run they do nothing.
# Usage: check_window_pace.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
# shellcheck source=support/window_check.sh
source "$(dirname "$0")/support/window_check.sh" "$@"

{
    echo "seed 7"
    options_script
    cat <<'SCRIPT'
click options.double
wait 0.3
click options.start
waitpixel 540 233 1 3600
wait 0.5
shot ref-notice.png
SCRIPT
} >ref.script
references ref ref-welcome.png ref-options.png ref-notice.png
mv run/report.dat report-virtual.dat || { echo "FAIL: the headless run saved no report.dat"; exit 1; }
desktop
name="Fuel Station Simulation"
notice_box=250,225,553,353

if start pace FUELSIM_SEED=7; then
    click welcome.next
    shows same win-options ref-options.png 0 30,300,31,301 || fail "no options dialog"
    click options.double
    xdotool windowactivate --sync "$win"
    # Outside a run the pace keys do nothing (and hold nothing): the click on Start goes in,
    # and the run starts at ×1.
    xdotool key F10 F10 F9
    click options.start
    some_record() { [ "$(report_size)" -gt 0 ]; }
    until_true "$patience" some_record || fail "no record at ×1"
    [ "$(title)" = "$name" ] || fail "the pace keys before the run changed it: '$(title)'"
    xdotool key F10
    until_title "$name — ×2"
    xdotool key F10 F10 F10
    until_title "$name — ×16"
    xdotool key shift+F10
    until_title "$name — ×8"
    xdotool key F10
    until_title "$name — ×16"
    # Paused: the picture stands and no record comes; F10 changes the speed behind the pause,
    # and the keys and the pointer are dropped. The title's note of a screenshot stands for
    # two seconds of the program's clock: once it is gone, two seconds have passed for the
    # paused station too.
    xdotool key Pause
    until_title "$name — paused"
    held=$(report_size)
    screenshot paused-1
    xdotool key shift+F10 a Return
    at 600 300
    until_title "$name — paused"
    screenshot paused-2
    "$py" "$pictures" same paused-1.png paused-2.png || fail "the station moved while paused"
    [ "$(report_size)" = "$held" ] || fail "report.dat grew while paused"
    xdotool key F9
    until_title "$name — ×8"
    xdotool key F10
    until_title "$name — ×16"
    notice() { capture win-notice && "$py" "$pictures" same win-notice.png ref-notice.png 0 "$notice_box" 2>/dev/null; }
    until_true 600 notice || fail "no empty tank's notice at ×16"
    cmp -s report-virtual.dat run/report.dat ||
        fail "the run at ×16 differs from the headless run ($(report_size) and $(stat -c %s report-virtual.dat) bytes)"
    xdotool windowclose "$win"
    ended "$pid" || fail "the window did not close"
fi
window_finish
