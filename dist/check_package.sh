#!/usr/bin/env bash
# The Debian package as a user gets it: lintian finds no errors in it; unpacked (dpkg-deb -x)
# it holds the program, its data, the menu entry, the icons, the AppStream metadata, the manual
# page and the documentation, each valid; and the unpacked program, started with no hint where
# its data is, runs the user guide's scripted session (docs/screens.script) and draws every
# screen exactly as the program of the build tree it was packed from does.
# Usage: check_package.sh fuelsim_VERSION_ARCH.deb BUILD_TREE_FUELSIM
set -uo pipefail
deb=$(realpath "$1")
reference=$(realpath "$2")
src=$(realpath "$(dirname "$0")/..")
# shellcheck source=../tests/support/check_common.sh
source "$(dirname "$0")/../tests/support/check_common.sh"

# ---- lintian: no errors (warnings and notes are shown) --------------------------------------
lintian --fail-on error --display-info "$deb" >"$tmp/lintian" 2>&1
lintian_status=$?
grep -v "running with root privileges" "$tmp/lintian" | sed 's/^/lintian: /'
[ $lintian_status -eq 0 ] || fail "lintian reports errors (status $lintian_status)"
echo "lintian: $(grep -c '^E:' "$tmp/lintian") errors, $(grep -c '^W:' "$tmp/lintian") warnings," \
    "$(grep -c '^I:' "$tmp/lintian") notes"

# ---- the control fields ----------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
version=$(field Version)
[ "$(field Package)" = fuelsim ] || fail "package name '$(field Package)'"
[ "$(basename "$deb")" = "fuelsim_${version}_$(field Architecture).deb" ] ||
    fail "file name $(basename "$deb") for version $version"
[ "$(field Section)" = games ] || fail "section '$(field Section)', not games"
for lib in libc6 libsdl2-2.0-0 libpng16-16; do
    field Depends | grep -q "\b$lib\b" || fail "Depends lacks $lib: $(field Depends)"
done

# ---- the files -------------------------------------------------------------------------------
root=$tmp/root
dpkg-deb -x "$deb" "$root" || fail "dpkg-deb -x failed"
doc=$root/usr/share/doc/fuelsim
for f in usr/games/fuelsim \
    usr/share/fuelsim/kz_cars.bmp usr/share/fuelsim/kz_welcm.bmp usr/share/fuelsim/kz_help.bmp \
    usr/share/fuelsim/rowmant.jhf usr/share/fuelsim/futural.jhf usr/share/fuelsim/HERSHEY-NOTICE \
    usr/share/applications/fuelsim.desktop usr/share/metainfo/example.fuelsim.fuelsim.metainfo.xml \
    usr/share/man/man6/fuelsim.6.gz \
    usr/share/doc/fuelsim/copyright usr/share/doc/fuelsim/changelog.gz \
    usr/share/doc/fuelsim/README.md usr/share/doc/fuelsim/NEWS.md; do
    [ -f "$root/$f" ] || fail "missing /$f"
done
[ -x "$root/usr/games/fuelsim" ] || fail "/usr/games/fuelsim is not executable"
for f in kz_cars.bmp kz_welcm.bmp kz_help.bmp; do
    cmp -s "$src/data/$f" "$root/usr/share/fuelsim/$f" || fail "/usr/share/fuelsim/$f differs from data/$f"
done

# The README, NEWS.md and the documents in docs/ are installed, and every picture and file they
# link to is installed beside them, at the same place as in the source tree.
documents=$(cd "$src" && echo README.md NEWS.md docs/*.md)
[ -n "$(cd "$src" && echo docs/images/*.png)" ] || fail "no pictures in docs/images"
for md in $documents; do
    [ -f "$doc/$md" ] || fail "$md is not installed in /usr/share/doc/fuelsim"
    dir=$(dirname "$md")
    while read -r p; do
        target=$(realpath -m --relative-to="$src" "$src/$dir/$p")
        cmp -s "$src/$target" "$doc/$target" || fail "$p, which $md links to, is not installed beside it"
    done < <(grep -o '](\([^):]*\))' "$src/$md" | sed 's/^](//; s/)$//; s/#.*//' | grep . | sort -u)
done
grep -q '](docs/images/[^)]*\.png)' "$src/README.md" || fail "the README shows no picture"

# The icons, one for each size, as large as their directory says.
if [ -d "$src/data/icons" ]; then
    for n in 16 32 48 64 128 256; do
        icon=$root/usr/share/icons/hicolor/${n}x$n/apps/fuelsim.png
        if [ ! -f "$icon" ]; then
            fail "missing ${icon#"$root"}"
        else
            file -b "$icon" | grep -q "^PNG image data, $n x $n," || fail "${icon#"$root"}: $(file -b "$icon")"
            cmp -s "$icon" "$src/data/icons/fuelsim-$n.png" || fail "${icon#"$root"} differs from data/icons"
        fi
    done
else
    echo "NOTE: no data/icons in the source tree: the icons are not checked"
fi

# The menu entry, the metadata, the manual page and the changelog pass their validators and
# name the package's version.
desktop-file-validate "$root/usr/share/applications/fuelsim.desktop" >"$tmp/out" 2>&1 ||
    fail "desktop-file-validate: $(cat "$tmp/out")"
appstreamcli validate --no-net "$root/usr/share/metainfo/example.fuelsim.fuelsim.metainfo.xml" \
    >"$tmp/out" 2>&1 || fail "appstreamcli validate: $(cat "$tmp/out")"
grep -q "<release version=\"$version\"" "$root/usr/share/metainfo/example.fuelsim.fuelsim.metainfo.xml" ||
    fail "the AppStream metadata has no release $version"
gzip -dc "$root/usr/share/man/man6/fuelsim.6.gz" >"$tmp/fuelsim.6" || fail "manual page: not gzip"
[ -z "$(mandoc -Tlint -W style "$tmp/fuelsim.6" 2>&1)" ] || fail "mandoc: $(mandoc -Tlint -W style "$tmp/fuelsim.6" 2>&1)"
grep -q "^\.TH FUELSIM 6 .*\"fuelsim $version\"" "$tmp/fuelsim.6" || fail "manual page: not fuelsim $version"
[ "$(gzip -dc "$doc/changelog.gz" | dpkg-parsechangelog -l- -SVersion)" = "$version" ] ||
    fail "the changelog's last entry is not $version"
grep -q "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" "$doc/copyright" ||
    fail "copyright: not machine-readable"

# ---- the unpacked program, run headless with its data found through the installed layout ----
exe=$root/usr/games/fuelsim
[ "$(env -u FUELSIM_DATA "$exe" --version)" = "fuelsim $version" ] ||
    fail "--version prints '$(env -u FUELSIM_DATA "$exe" --version)', not 'fuelsim $version'"
# session DIR EXE: the user guide's scripted session run by EXE in DIR; sets $status.
session() {
    mkdir "$1"
    cp "$src/docs/screens.script" "$1/"
    (cd "$1" && env -u FUELSIM_DATA -u FUELSIM_PASS_RATE "$2" --script screens.script >out 2>err)
    status=$?
}
session "$tmp/reference" "$reference"
[ $status -eq 0 ] || fail "the build tree's program ended the session with status $status"
session "$tmp/session" "$exe"
[ $status -eq 0 ] || fail "the scripted session ended with status $status: $(cat "$tmp/session/err")"
[ -s "$tmp/session/report.dat" ] || fail "no report.dat in the directory the program ran in"
cmp -s "$tmp/session/report.dat" "$tmp/reference/report.dat" || fail "report.dat differs"
shots=0
for shot in "$tmp"/reference/*.png; do
    [ -f "$shot" ] || continue
    shots=$((shots + 1))
    cmp -s "$shot" "$tmp/session/$(basename "$shot")" || fail "$(basename "$shot") differs"
done
[ $shots -ge 5 ] || fail "the session saved $shots pictures"

# Started as the menu starts it (the entry's Exec, here with a script to drive it), it keeps
# report.dat in the user's data folder, which it makes, and nothing in the folder it started in.
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/fuelsim.desktop")
mkdir "$tmp/menu-home" "$tmp/menu-start"
cp "$src/docs/screens.script" "$tmp/menu-start/"
# shellcheck disable=SC2086
(cd "$tmp/menu-start" && env -u FUELSIM_DATA -u XDG_DATA_HOME HOME="$tmp/menu-home" \
    PATH="$root/usr/games:$PATH" $exec_line --script screens.script >out 2>err)
status=$?
[ $status -eq 0 ] || fail "the menu's command ended with status $status: $(cat "$tmp/menu-start/err")"
cmp -s "$tmp/menu-home/.local/share/fuelsim/report.dat" "$tmp/reference/report.dat" ||
    fail "the menu's command did not keep report.dat in ~/.local/share/fuelsim"
[ -e "$tmp/menu-start/report.dat" ] && fail "the menu's command wrote report.dat where it started"

# Its data came from the installed tree and from nowhere else (not from the tree it was built
# in): without /usr/share/fuelsim it has no pictures.
mv "$root/usr/share/fuelsim" "$root/usr/share/fuelsim.away"
mkdir "$tmp/nodata"
(cd "$tmp/nodata" && env -u FUELSIM_DATA "$exe" --script ../session/screens.script >out 2>err)
status=$?
[ $status -eq 2 ] || fail "without /usr/share/fuelsim the program ended with status $status, not 2"
mv "$root/usr/share/fuelsim.away" "$root/usr/share/fuelsim"

[ $failures -eq 0 ] && echo "package $(basename "$deb"): ok"
[ $failures -eq 0 ]
