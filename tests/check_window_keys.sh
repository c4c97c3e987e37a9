#!/usr/bin/env bash
# The window on a real X server and its keys during a run: keys typed before the run are
# dropped, three F12 at once give three screenshots, and any key but the machine's own ends the
# run (with Ctrl or Alt, the keypad's with Num Lock off, keys the PC never had).
# Usage: check_window_keys.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
# shellcheck source=support/window_check.sh
source "$(dirname "$0")/support/window_check.sh" "$@"

{
    options_script
    printf 'click options.start\nwait 3\nshot ref-run.png\n'
} >ref.script
references ref ref-welcome.png ref-options.png ref-run.png
desktop
name="Fuel Station Simulation"
# A strip of the run screen that stands all run long.
run_box=0,495,800,512

# ---- Keys typed before a run are dropped when it starts --------------------------------------
if start keys FUELSIM_PASS_RATE=1000; then
    click welcome.next
    shows same win-options ref-options.png 0 30,300,31,301 || fail "no options dialog"
    xdotool windowactivate --sync "$win"
    xdotool key Escape Return a
    click options.start
    shows same win-run ref-run.png 0 "$run_box" || fail "no run after keys typed before it"
    # A key wrongly kept would end the run at the station's first look at the keyboard: two
    # services begun (two records saved) are many looks later, and the screen after them is
    # still the run's.
    two_records() { [ "$(report_size)" -ge 12 ]; }
    until_true "$patience" two_records || fail "no two records in the run after keys typed before it"
    screenshot win-run-later &&
        { "$py" "$pictures" same win-run-later.png ref-run.png 0 "$run_box" ||
            fail "the run did not go on after keys typed before it"; }
    # Three screenshots at once: three files, the last one's name in the title for about two
    # seconds.
    xdotool key F12 F12 F12
    three_saved() { [ "$(saved_count)" -ge 4 ]; }
    until_true "$patience" three_saved || fail "three F12 gave $(($(saved_count) - 1)) files"
    last=$(grep '^fuelsim: saved ' "$tmp/keys.err" | tail -1)
    last=${last#fuelsim: saved }
    files_like "run/fuelsim-*.png" 3 || fail "three F12 left ${#files[@]} files"
    until_true "$patience" title_is "$name — saved $last" ||
        fail "title after F12 is '$(title)', the last screenshot is $last"
    # Within one second the names are fuelsim-TIME.png, -2.png and -3.png.
    stems=$(printf '%s\n' "${files[@]}" | sed 's/-[23]\.png$/.png/' | sort -u | wc -l)
    if [ "$stems" -eq 1 ]; then
        case "$last" in *-3.png) ;; *) fail "three screenshots in one second: the last is $last" ;; esac
    fi
    until_true "$patience" title_is "$name" || fail "title stays '$(title)'"
    # The window destroyed from outside ends the program as the close button does.
    xdotool windowclose "$win"
    ended "$pid" || fail "still running after its window was destroyed"
    [ "$status" = 0 ] || fail "window destroyed: status $status, $(cat "$tmp/keys.err")"
fi
rm -f run/fuelsim-*.png run/report.dat

# ---- Any key but the machine's own ends a run ----------------------------------------------------
for key in ctrl+a alt+q KP_End Menu; do
    start "key-$key" || continue
    click welcome.next
    shows same key-options ref-options.png 0 30,300,31,301 || fail "$key: no options dialog"
    click options.start
    shows same key-run ref-run.png 0 6,512,290,589 || fail "$key: no run"
    xdotool key --window "$win" "$key"
    # The report menu: its grey at 271,181.
    shows pixel key-menu 271 181 170,170,170 || fail "$key did not end the run"
    kill "$pid"
    ended "$pid" || fail "$key: the window did not end on SIGTERM"
done
window_finish
