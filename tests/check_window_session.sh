#!/usr/bin/env bash
# The window on a real X server: its title and icon, instant clicks, a drag off a button, the
# pointer that leaves the window, and the picture at smaller and larger sizes.
# Usage: check_window_session.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
# shellcheck source=support/window_check.sh
source "$(dirname "$0")/support/window_check.sh" "$@"

{
    options_script
    for _ in $(seq 10); do printf 'click options.more\nwait 0.15\n'; done
    cat <<'SCRIPT'
wait 0.5
shot ref-600.png
move options.more
press left
wait 0.3
move 600 456
wait 0.3
release left
wait 0.3
shot ref-600-dragged.png
SCRIPT
} >ref.script
references ref ref-welcome.png ref-options.png ref-600.png ref-600-dragged.png
desktop

if start session; then
    [ "$(title)" = "Fuel Station Simulation" ] || fail "title is '$(title)'"
    xprop -id "$win" _NET_WM_ICON | grep -q "Icon (64 x 64)" || fail "no 64 x 64 icon"
    click welcome.next
    shows same win-options ref-options.png 0 30,300,31,301 || fail "no options dialog"
    # Instant clicks (press and release in one go): every one counts, however fast they come.
    for _ in $(seq 10); do click options.more; done
    shows same win-600 ref-600.png || fail "ten instant clicks did not give 600 litres"
    # A press held and dragged off the button: as on the headless machine. The press is
    # seen (the button pressed) before the pointer leaves.
    # shellcheck disable=SC2046
    set -- $(place options.more)
    at "$1" "$2"
    xdotool mousedown 1
    shows differ win-pressed win-600.png $(($1 - 20)),$(($2 - 8)),$(($1 + 20)),$(($2 + 8)) ||
        fail "the press on the button was not seen"
    at 600 456
    xdotool mouseup 1
    shows same win-dragged ref-600-dragged.png || fail "a drag off the button differs from the headless machine"
    # The pointer that leaves the window, past a corner or an edge, leaves the arrow where it
    # left (SDL reports it at the window's edge on the way out): the screenshot taken after it
    # left is the screen before.
    eval "$(xdotool getwindowgeometry --shell "$win")"
    for out in "$((X + WIDTH + 200)) $((Y + HEIGHT + 150))" "5 $((Y + 300))" "$((X + 400)) 1"; do
        # shellcheck disable=SC2086
        xdotool mousemove $out
        screenshot left
        "$py" "$pictures" same left.png ref-600-dragged.png || fail "the arrow moved when the pointer left to $out"
        at 600 456
        screenshot back
        "$py" "$pictures" same back.png ref-600-dragged.png || fail "the arrow did not follow the pointer back"
    done
    # Smaller and larger windows: the picture as the window scales it, no line lost.
    for size in "400 300" "300 225" "200 150" "1000 700"; do
        # shellcheck disable=SC2086
        set -- $size
        xdotool windowsize --sync "$win" "$1" "$2"
        at_scaled 600 456 "$1" "$2"
        shows scaled "win-$1" ref-600-dragged.png "$1" "$2" || fail "at $1 x $2"
    done
    xdotool windowclose "$win"
    ended "$pid" || fail "still running after its window was closed"
fi
window_finish
