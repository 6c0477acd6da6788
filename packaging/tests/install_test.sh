#!/usr/bin/env bash
# Installs the toolset into a scratch root (DESTDIR, prefix /usr) and runs what was installed:
# the converter on the sample tank with its settings in the user's config folder (the installed
# bin folder made read-only), the compressor and the player on a small clip. Checks the layout,
# the desktop files, the file types and the man pages.
#
# usage: install_test.sh <build folder> <source folder>
# Exit 0 passed, 1 failed, 77 skipped (a checking tool is missing).
set -euo pipefail
build=$(cd "$1" && pwd)
src=$(cd "$2" && pwd)
for tool in desktop-file-validate update-desktop-database update-mime-database man; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done

work=$(mktemp -d /tmp/install_test.XXXXXX)
trap 'chmod -R u+w "$work"; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

DESTDIR="$work/root" cmake --install "$build" --prefix /usr >"$work/install.log"
usr="$work/root/usr"

# The layout.
expected=(
  bin/brickcast bin/brickcastfe bin/quaver bin/quaverplw bin/vxlinfo bin/pal6to8
  lib/brickcast/libquaver_dialog.so lib/brickcast/libbrickcast_meshes.so
  share/brickcast/palette.pal share/brickcast/ts_normals.txt share/brickcast/ra2_normals.txt
  share/doc/brickcast/README.md share/doc/brickcast/copyright share/doc/brickcast/changelog.gz
  share/doc/brickcast/docs/quaver-format.md share/doc/brickcast/docs/images/viewer-tank.png
  share/man/man1/brickcast.1.gz share/man/man1/brickcastfe.1.gz share/man/man1/quaver.1.gz
  share/man/man1/quaverplw.1.gz share/man/man1/vxlinfo.1.gz share/man/man1/pal6to8.1.gz
  share/applications/brickcastfe.desktop share/applications/quaver.desktop
  share/applications/quaverplw.desktop
  share/icons/hicolor/scalable/apps/brickcast.svg share/icons/hicolor/scalable/apps/quaver.svg
  share/icons/hicolor/48x48/apps/brickcast.png share/icons/hicolor/256x256/apps/quaver.png
  share/mime/packages/brickcast.xml
)
for f in "${expected[@]}"; do
  [ -e "$usr/$f" ] || fail "not installed: $f"
done
for p in "$usr"/bin/*; do
  [ -x "$p" ] && [ -f "$p" ] || fail "not a program in bin: $p"
  [ -e "$usr/share/man/man1/$(basename "$p").1.gz" ] || fail "no man page for $(basename "$p")"
done
if [ -e "$usr/bin/vxlview" ]; then
  [ -e "$usr/share/applications/vxlview.desktop" ] || fail "vxlview has no desktop file"
fi

# Man pages render without warnings (as lintian checks them).
for page in "$usr"/share/man/man1/*.1.gz; do
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
done

# Desktop files, and the types they open as the desktop database sees them.
for d in "$usr"/share/applications/*.desktop; do
  out=$(desktop-file-validate "$d" 2>&1) || fail "$out"
  [ -z "$out" ] || fail "$out"
done
cp -r "$usr/share/applications" "$work/applications"
update-desktop-database "$work/applications"
grep -qx 'video/x-quaver=quaverplw.desktop;' "$work/applications/mimeinfo.cache" ||
  fail "quaverplw does not open video/x-quaver"
if [ -e "$usr/bin/vxlview" ]; then
  grep -qx 'model/x-vxl=vxlview.desktop;' "$work/applications/mimeinfo.cache" ||
    fail "vxlview does not open model/x-vxl"
fi

# The MIME package compiles cleanly and gives the types their names and contents.
mkdir -p "$work/mime/packages"
cp "$usr/share/mime/packages/brickcast.xml" "$work/mime/packages/"
out=$(XDG_DATA_HOME="$work" update-mime-database "$work/mime" 2>&1) || fail "$out"
[ -z "$out" ] || fail "update-mime-database: $out"
for line in 'video/x-quaver:\*.qvr' 'model/x-vxl:\*.vxl' 'application/x-hva:\*.hva'; do
  grep -q "$line" "$work/mime/globs2" || fail "no glob $line"
done
grep -qa 'QVR4' "$work/mime/magic" || fail "no magic for Quaver files"
grep -qa 'Voxel Animation' "$work/mime/magic" || fail "no magic for VXL files"

# The converter, installed in a folder the user cannot write: its settings come from the
# user's config folder, its data files from share/brickcast. The same settings beside a
# portable copy (program and data files in one writable folder) give the same bytes.
settings() { # <destination> [<source>]
  printf '%s\r\n' '[main]' "source=${2:-$src/samples/tank.3ds}" "destination=$1" voxel_resolution=60 \
    model_scaler=1 flip_x=0 flip_y=0 flip_z=0 estimate_origin=0 sgn=1 materials=1 textures=1 \
    swap_xy=0 swap_yz=0 swap_zx=0 enable_viewer=0 voxel_dot_distance=0.7 normals_palette_id=2 \
    skybox= resolution=2 use_skybox=0 viewer_only=0 jdv=0 high_quality_voxelization=0 \
    voxel_supersampling_level=1
}
chmod 0555 "$usr/bin"
export HOME="$work/home"
unset XDG_CONFIG_HOME DISPLAY WAYLAND_DISPLAY
mkdir -p "$HOME/.config/brickcast" "$work/out/installed" "$work/out/portable" "$work/portable"
settings "$work/out/installed/tank.vxl" >"$HOME/.config/brickcast/BRICKCAST FE.ini"
code=0
(cd "$work" && "$usr/bin/brickcast" >"$work/installed.log" 2>&1) || code=$?
[ "$code" -eq 111 ] || { cat "$work/installed.log"; fail "installed brickcast ended with $code"; }
[ -s "$work/out/installed/tank.vxl" ] && [ -s "$work/out/installed/tank.hva" ] ||
  { cat "$work/installed.log"; fail "installed brickcast wrote no tank.vxl and tank.hva"; }
[ ! -e "$usr/bin/BRICKCAST FE.ini" ] || fail "a settings file appeared in the installed bin folder"
"$usr/bin/vxlinfo" "$work/out/installed/tank.vxl" "$work/out/installed/tank.hva" >/dev/null ||
  fail "vxlinfo refuses the installed converter's files"
# The installed vxlview finds its normals tables and palette in share/brickcast.
if [ -x "$usr/bin/vxlview" ]; then
  out=$("$usr/bin/vxlview" --png "$work/installed.png" "$work/out/installed/tank.vxl" 2>&1) ||
    fail "installed vxlview: $out"
  [ -s "$work/installed.png" ] || fail "installed vxlview wrote no picture"
fi

# An OBJ model goes through the mesh module in lib/brickcast.
printf 'v 0 0 0\nv 9 0 0\nv 0 9 0\nv 0 0 9\nf 1 2 3\nf 1 2 4\nf 1 3 4\nf 2 3 4\n' >"$work/tet.obj"
settings "$work/out/installed/tet.vxl" "$work/tet.obj" >"$HOME/.config/brickcast/BRICKCAST FE.ini"
code=0
(cd "$work" && "$usr/bin/brickcast" >"$work/installed_obj.log" 2>&1) || code=$?
[ "$code" -eq 111 ] && [ -s "$work/out/installed/tet.vxl" ] ||
  { cat "$work/installed_obj.log"; fail "installed brickcast did not convert an OBJ model (ended with $code)"; }
settings "$work/out/installed/tank.vxl" >"$HOME/.config/brickcast/BRICKCAST FE.ini"

cp "$usr/bin/brickcast" "$usr"/share/brickcast/* "$work/portable/"
settings "$work/out/portable/tank.vxl" >"$work/portable/BRICKCAST FE.ini"
code=0
(cd "$work" && "$work/portable/brickcast" >"$work/portable.log" 2>&1) || code=$?
[ "$code" -eq 111 ] || fail "portable brickcast ended with $code"
for f in tank.vxl tank.hva; do
  cmp -s "$work/out/installed/$f" "$work/out/portable/$f" || fail "$f differs between installed and portable runs"
done

# The compressor and the player on a small clip, without a display.
mkdir -p "$work/clip"
series=$("$build/bin/make_test_clips" sprites 64 48 6 "$work/clip")
code=0
"$usr/bin/quaver" "$series" "$work/clip.qvr" /#1 >"$work/quaver.log" 2>&1 || code=$?
[ "$code" -eq 0 ] || { cat "$work/quaver.log"; fail "installed quaver ended with $code"; }
"$usr/bin/quaverplw" --info "$work/clip.qvr" >/dev/null || fail "quaverplw --info failed"
"$usr/bin/quaverplw" --dump "$work/frames" "$work/clip.qvr" >/dev/null 2>&1 || fail "quaverplw --dump failed"
[ "$(ls "$work/frames"/frame*.png | wc -l)" -eq 6 ] || fail "quaverplw did not dump 6 frames"
code=0
SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout 60 "$usr/bin/quaverplw" "$work/clip.qvr" /! \
  >"$work/play.log" 2>&1 || code=$?
[ "$code" -eq 0 ] || { cat "$work/play.log"; fail "installed quaverplw played with exit code $code"; }

echo "installed toolset: layout, man pages, desktop files, file types, converter, compressor, player passed"
