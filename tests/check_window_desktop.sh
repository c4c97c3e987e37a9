#!/usr/bin/env bash
# The window on a real X server with what the desktop gives it: a lasting note in the title
# with a screenshot's name over it for a while, screenshots in the pictures folder when started
# from the desktop's menu, the window manager's close, and icons that are no file to read.
# Usage: check_window_desktop.sh FUELSIM SOURCE_DIR BUILD_DIR
set -u
# shellcheck source=support/window_check.sh
source "$(dirname "$0")/support/window_check.sh" "$@"

options_script >ref.script
references ref ref-welcome.png ref-options.png
desktop
name="Fuel Station Simulation"

# ---- A lasting note stays in the title; a screenshot's name shows over it for a while -------
note="report.dat could not be saved"
helper=$build_dir/tests/window_title_helper
before=$(windows_shown)
(cd run && exec "$helper" "$note" >"$tmp/note.out" 2>"$tmp/note.err") &
pid=$!
pids+=("$pid")
if find_window; then
    until_true "$patience" title_is "$name — $note" || fail "title with the note is '$(title)'"
    # Links planted under the names of the next seconds, pointing nowhere: the screenshot
    # takes the next free name and never creates what a link points at.
    now=$(date +%s)
    for later in 0 1 2 3 4 5; do
        ln -s "$tmp/planted-$later.png" "run/fuelsim-$(date -d "@$((now + later))" +%Y%m%d-%H%M%S).png"
    done
    xdotool windowactivate --sync "$win" key F12
    until_true "$patience" title_like "$name — saved fuelsim-*.png" ||
        fail "title after F12 over the note and the planted links is '$(title)'"
    last=$(title)
    shot=${last#*saved }
    { [ -f "run/$shot" ] && [ ! -L "run/$shot" ]; } || fail "the screenshot $shot is not a file of its own"
    compgen -G "$tmp/planted-*.png" >/dev/null && fail "a screenshot was written through a planted link"
    until_true "$patience" title_is "$name — $note" || fail "the note did not come back: '$(title)'"
    xdotool windowclose "$win"
    ended "$pid" || fail "the helper's window did not close"
else
    fail "no window with a note"
fi
rm -f run/fuelsim-*.png

# ---- Started from the desktop's menu: screenshots in the pictures folder ---------------------
mkdir -p "$tmp/dhome"
if launch desktop -XDG_CONFIG_HOME -XDG_DATA_HOME HOME="$tmp/dhome" -- --desktop; then
    xdotool windowactivate --sync "$win" key F12
    until_true "$patience" title_like "$name — saved ~/Pictures/fuelsim/fuelsim-*.png" ||
        fail "title after F12 with --desktop is '$(title)'"
    compgen -G "$tmp/dhome/Pictures/fuelsim/fuelsim-*.png" >/dev/null ||
        fail "--desktop: no screenshot in ~/Pictures/fuelsim"
    [ -d "$tmp/dhome/.local/share/fuelsim" ] || fail "--desktop: no ~/.local/share/fuelsim"
    kill "$pid"
    ended "$pid" || fail "--desktop: the window did not end on SIGTERM"
fi

# ---- The window manager's close ------------------------------------------------------------
# (and a seed that is no number is told, once, and ignored)
if start wmclose FUELSIM_SEED=-7; then
    xdotool windowactivate --sync "$win" key alt+F4
    ended "$pid" || fail "still running after the window manager closed it"
    [ "$status" = 0 ] || fail "closed by the window manager: status $status"
    want="fuelsim: FUELSIM_SEED=\"-7\" is not a whole number from 0 to 4294967295; using the calendar's seed"
    # Told once, and nothing else from the program (a sanitizer adds its own summary).
    [ "$(grep '^fuelsim: ' "$tmp/wmclose.err")" = "$want" ] ||
        fail "a bad seed told as '$(cat "$tmp/wmclose.err")'"
fi

# ---- An icon that is no file to read: refused with its name, the window opens without it ---
# Each case: how the icon is made | why it is refused.
while IFS='|' read -r make reason; do
    rm -rf "$tmp/odd-data" && mkdir "$tmp/odd-data"
    for f in "$FUELSIM_DATA"/*; do [ "${f##*/}" = icons ] || ln -s "$f" "$tmp/odd-data/"; done
    mkdir "$tmp/odd-data/icons"
    icon=$tmp/odd-data/icons/fuelsim-64.png
    eval "$make"
    if start odd-icon FUELSIM_DATA="$tmp/odd-data"; then
        grep -qxF "fuelsim: cannot use the icon $icon: $reason" "$tmp/odd-icon.err" ||
            fail "icon made by '$make': says '$(cat "$tmp/odd-icon.err")'"
        xdotool windowclose "$win"
        ended "$pid" || fail "icon made by '$make': the window did not close"
    fi
done <<'CASES'
mkfifo "$icon"|not a regular file but a FIFO
ln -s /dev/zero "$icon"|not a regular file but a device
head -c 1048577 /dev/zero >"$icon"|1048577 bytes, larger than any icon (at most 1048576)
echo "not a picture" >"$icon"|not a PNG picture
CASES
window_finish
