#!/usr/bin/env bash
# Layout check of the Debian package: CPack makes a .deb from this build's installed files and
# the test reads its control fields and file list. In the sanitizer build the programs are
# sanitizer programs and the library dependencies are not worked out (that is scripts/package's
# job, from the release build): this checks what goes where, with which modes and owners.
#
# usage: package_layout_test.sh <build folder>
# Exit 0 passed, 1 failed, 77 skipped (dpkg-deb missing).
set -euo pipefail
build=$1
command -v dpkg-deb >/dev/null || { echo "skipped: dpkg-deb is not installed"; exit 77; }

work=$(mktemp -d /tmp/package_layout.XXXXXX)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cpack --config "$build/CPackConfig.cmake" -B "$work" \
  -D CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF -D CPACK_DEBIAN_COMPRESSION_TYPE=gzip >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack failed"; }
debs=("$work"/brickcast_*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no brickcast_*.deb made: ${debs[*]}"
deb=${debs[0]}

[ "$(dpkg-deb -f "$deb" Package)" = brickcast ] || fail "package name"
[ -n "$(dpkg-deb -f "$deb" Version)" ] || fail "no version"
[ "$(dpkg-deb -f "$deb" Section)" = graphics ] || fail "section"
dpkg-deb -f "$deb" Depends | grep -q 'qt6-qpa-plugins' || fail "Depends lacks the Qt platform plugins"
# The converter loads SDL2 at its viewer gate, where shlibdeps cannot see it.
dpkg-deb -f "$deb" Depends | grep -q 'libsdl2-2.0-0' || fail "Depends lacks SDL2's library"
dpkg-deb -f "$deb" Maintainer | grep -qE '^[^<]+ <[^@>]+@[^>]+>$' || fail "maintainer is not 'Name <address>'"
[ "$(dpkg-deb -f "$deb" Description | wc -l)" -gt 3 ] || fail "no long description"

# Every file under /usr, owned by root, with the usual modes: directories and programs 0755,
# everything else 0644.
dpkg-deb -c "$deb" >"$work/list"
while read -r mode owner _ _ _ path rest; do
  [ -z "$rest" ] || path="$path $rest"
  [ "$owner" = root/root ] || fail "$path is owned by $owner"
  case "$path" in ./ | ./usr/*) ;; *) fail "$path lies outside /usr" ;; esac
  case "$mode" in
    d*) [ "$mode" = drwxr-xr-x ] || fail "$path: $mode" ;;
    -*) case "$path" in
          ./usr/bin/*) [ "$mode" = -rwxr-xr-x ] || fail "$path: $mode" ;;
          *) [ "$mode" = -rw-r--r-- ] || fail "$path: $mode" ;;
        esac ;;
    *) fail "$path: unexpected entry $mode" ;;
  esac
done <"$work/list"

paths=$(awk '{print $6}' "$work/list")
for f in usr/bin/brickcast usr/bin/brickcastfe usr/bin/quaver usr/bin/quaverplw \
  usr/lib/brickcast/libquaver_dialog.so usr/lib/brickcast/libbrickcast_meshes.so \
  usr/share/brickcast/palette.pal usr/share/man/man1/brickcast.1.gz \
  usr/share/doc/brickcast/copyright usr/share/doc/brickcast/changelog.gz \
  usr/share/applications/quaverplw.desktop usr/share/mime/packages/brickcast.xml \
  usr/share/icons/hicolor/scalable/apps/brickcast.svg; do
  grep -qx "./$f" <<<"$paths" || fail "$f is not in the package"
done
# Programs only in bin: no data files, no settings file beside them.
grep '^\./usr/bin/.' <<<"$paths" | grep -vqE '/(brickcast|brickcastfe|quaver|quaverplw|vxlview|vxlinfo|pal6to8)$' &&
  fail "something other than a program in usr/bin"
echo "package layout passed: $(basename "$deb"), $(wc -l <"$work/list") entries"
