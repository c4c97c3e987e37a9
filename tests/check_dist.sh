#!/usr/bin/env bash
# The files that make the program a desktop program and a package (dist/): the menu entry and
# the AppStream metadata pass their validators, the manual page is lint-free, and all of them,
# the changelog and the program agree on the version, the options and the exit statuses.
# Usage: check_dist.sh FUELSIM SOURCE_DIR BUILD_DIR
set -uo pipefail
exe=$1
src=$2
build=$3
# shellcheck source=support/check_common.sh
source "$(dirname "$0")/support/check_common.sh"

desktop=$src/dist/fuelsim.desktop
metainfo=$build/dist/example.fuelsim.fuelsim.metainfo.xml
manual=$build/dist/fuelsim.6

# ---- validators ------------------------------------------------------------------------------
# Not even a hint: an entry in two main categories is listed twice in some menus.
desktop-file-validate "$desktop" >"$tmp/out" 2>&1 || fail "desktop-file-validate: $(cat "$tmp/out")"
grep . "$tmp/out" && fail "desktop-file-validate has something to say"
for key in "Name=Fuel Station Simulation" "Exec=fuelsim --desktop" "Icon=fuelsim" "Type=Application"; do
    grep -qx "$key" "$desktop" || fail "the desktop entry lacks $key"
done
grep -qx 'Categories=Education;' "$desktop" || fail "the desktop entry is not in the Education category alone"

appstreamcli validate --no-net "$metainfo" >"$tmp/out" 2>&1 || fail "appstreamcli validate: $(cat "$tmp/out")"
grep -q '<launchable type="desktop-id">fuelsim.desktop</launchable>' "$metainfo" ||
    fail "the AppStream metadata does not launch fuelsim.desktop"
# Every screenshot named in the metadata is one of the documents' pictures.
while read -r shot; do
    [ -f "$src/docs/images/$shot" ] || fail "AppStream screenshot $shot is not in docs/images/"
done < <(grep -o '<image>[^<]*</image>' "$metainfo" | sed 's#</image>##; s#.*/##')

[ -f "$manual" ] || fail "no $manual"
mandoc -Tlint -W style "$manual" >"$tmp/out" 2>&1
[ -s "$tmp/out" ] && fail "mandoc -Tlint: $(cat "$tmp/out")"
# The page as a terminal shows it, without the overstrikes of bold and underlined words.
mandoc -Tutf8 "$manual" >"$tmp/manual.raw" 2>&1 || fail "mandoc cannot show the manual page"
sed 's/.\x08//g' "$tmp/manual.raw" >"$tmp/manual.txt"

# ---- one version -----------------------------------------------------------------------------
version=$("$exe" --version | sed -n 's/^fuelsim //p')
[ -n "$version" ] || fail "fuelsim --version gives no version"
[ "$(dpkg-parsechangelog -l "$build/dist/changelog" -SVersion)" = "$version" ] ||
    fail "the changelog's last entry (made from NEWS.md) is not $version"
[ "$(grep -o '<release version="[^"]*"' "$metainfo" | head -1)" = "<release version=\"$version\"" ] ||
    fail "the newest AppStream release is not $version"
grep -q "^\.TH FUELSIM 6 .*\"fuelsim $version\"" "$manual" || fail "the manual page is not of fuelsim $version"

# ---- options and exit statuses: the program, its help, the manual page and the documents agree
# The options as the program defines them; the manual page's synopsis and entries and the
# documents' option lists and command lines are held to them.
"$exe" --help >"$tmp/help"
"$exe" --help-definitions >"$tmp/definitions" || fail "fuelsim --help-definitions failed"
python3 "$src/tests/support/check_options.py" man "$tmp/definitions" "$src/dist/fuelsim.6.in" \
    "$tmp/manual.txt" >"$tmp/out" || fail "the manual page and the command line differ: $(cat "$tmp/out")"
python3 "$src/tests/support/check_options.py" markdown "$tmp/definitions" "$src/README.md" \
    "$src/docs/user-guide.md" "$src/docs/experiments.md" "$src/docs/hacking.md" >"$tmp/out" ||
    fail "the documents and the command line differ: $(cat "$tmp/out")"
for word in F12 Alt+Enter SDL_VIDEODRIVER report.dat EXPERIMENTS vehicles.csv runs.csv summary.csv \
    summary.png; do
    grep -q -- "$word" "$tmp/manual.txt" || fail "the manual page does not mention $word"
done
sed -n '/^EXIT STATUS/,/^[A-Z]/p' "$tmp/manual.txt" >"$tmp/exit-manual"
sed -n '/^## Exit status/,/^## /p' "$src/docs/user-guide.md" >"$tmp/exit-readme"
statuses=$(sed -n 's/^constexpr int \([a-z_]*\) = \([0-9]*\);.*/\2/p' "$src/platform/machine/exit_status.h")
[ "$(echo "$statuses" | wc -w)" -ge 6 ] || fail "exit_status.h: statuses not found"
[ "$(echo "$statuses" | sort -u | wc -l)" -eq "$(echo "$statuses" | wc -l)" ] ||
    fail "exit_status.h: two meanings share a status"
for n in $statuses; do
    grep -q "^ *$n  " "$tmp/exit-manual" || fail "the manual page's EXIT STATUS lacks $n"
    grep -q "^| $n |" "$tmp/exit-readme" || fail "the user guide's exit status table lacks $n"
    grep -q "\b$n [a-z]" "$tmp/help" || fail "--help's exit statuses lack $n"
done

[ $failures -eq 0 ]
