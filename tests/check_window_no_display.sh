#!/usr/bin/env bash
# The window without a display: one line, which names the display that could not be opened,
# and no library's noise before it (no XDG_RUNTIME_DIR either, as in a bare ssh session); and
# SDL's offscreen driver, chosen on purpose, still runs.
# Usage: check_window_no_display.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
exe=$(realpath "$1")
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"
cd "$tmp" || exit 1
export HOME=$tmp
unset WAYLAND_DISPLAY SDL_VIDEODRIVER

while IFS='|' read -r settings why; do
    # shellcheck disable=SC2086
    err=$(env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR $settings \
        DBUS_SESSION_BUS_ADDRESS=disabled: timeout 60 "$exe" 2>&1 >/dev/null)
    status=$?
    [ "$status" = 4 ] || fail "no display ($settings): status $status"
    want="fuelsim: no display: $why; run it inside a desktop session, or use --script"
    [ "$err" = "$want" ] || fail "no display ($settings): '$err'"
done <<'CASES'
|neither DISPLAY nor WAYLAND_DISPLAY is set
DISPLAY=:64999|cannot open the X display :64999
CASES

# The offscreen driver runs the window with no display: it is still running (on its welcome
# screen) when timeout stops it.
env -u DISPLAY SDL_VIDEODRIVER=offscreen timeout 2 "$exe" >/dev/null 2>&1
status=$?
[ "$status" = 124 ] || fail "SDL_VIDEODRIVER=offscreen: status $status"
finish "checks without a display"
