#!/usr/bin/env bash
# The window on a real X server in full screen: Alt+Enter at 1920 x 1080 and back, the arrow
# kept over the screen pixel it was on, and F12's note in the bar beside the picture.
# Usage: check_window_full_screen.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
# shellcheck source=support/window_check.sh
source "$(dirname "$0")/support/window_check.sh" "$@"

{
    options_script
    for _ in $(seq 10); do printf 'click options.more\nwait 0.15\n'; done
    printf 'move 600 456\nwait 0.3\nshot ref-600-at.png\n'
} >ref.script
references ref ref-welcome.png ref-options.png ref-600-at.png
desktop

if start full; then
    click welcome.next
    shows same win-options ref-options.png 0 30,300,31,301 || fail "no options dialog"
    for _ in $(seq 10); do click options.more; done
    at 600 456
    shows same win-600 ref-600-at.png || fail "no 600 litres with the arrow at 600,456"
    xdotool windowactivate --sync "$win"
    # Alt+Enter with the pointer left where it is: in full screen the arrow is over the same
    # screen pixel (the host pointer is put on the window point that shows it), not on the
    # window point it had (which shows (200, 253) at 1920 x 1080).
    xdotool key alt+Return
    until_true "$patience" size_is 1920 1080 || fail "alt+Enter: no full screen"
    shows scaled win-full ref-600-at.png 1920 1080 || fail "the arrow moved in full screen"
    # F12 in full screen, where the title cannot be seen: the note in light letters in the bar
    # beside the picture, and in no screenshot, not even in one taken while it shows; after
    # its time the bar is black again. A screenshot is the screen after every event sent
    # before it, so the arrow put back shows in both.
    screenshot shot-1
    shows light win-note 0,0,240,1080 || fail "F12 in full screen: no note in the bar"
    screenshot shot-2
    for shot in shot-1 shot-2; do
        "$py" "$pictures" same "$shot.png" ref-600-at.png || fail "$shot in full screen is not the screen's"
    done
    shows scaled win-full-later ref-600-at.png 1920 1080 || fail "the note stays in full screen"
    # And back, the arrow still over the same pixel.
    xdotool key alt+Return
    until_true "$patience" size_is 800 600 || fail "alt+Enter: still in full screen"
    shows same win-back ref-600-at.png || fail "the arrow moved after full screen"
    xdotool windowclose "$win"
    ended "$pid" || fail "still running after its window was closed"
fi
window_finish
