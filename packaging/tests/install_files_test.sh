#!/usr/bin/env bash
# The files the installation adds to the system, checked by their ecosystems' own validators:
# the desktop entry (desktop-file-validate; a MIME type for every audio extension the library
# reads), the AppStream metadata (appstreamcli; its screenshots are the screen tests' pictures,
# copied to BUILD/packaging/screenshots for the web site), the icons rendered from the SVG, and
# the service unit (systemd-analyze verify, and its exposure score).
# Usage: install_files_test.sh SOURCE_DIR BUILD_DIR APP_ID
set -euo pipefail
src=$1 build=$2 app_id=$3
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

desktop=$src/packaging/linux/$app_id.desktop
desktop-file-validate "$desktop" || fail "desktop-file-validate: $desktop"
mime_types=";$(sed -n 's/^MimeType=//p' "$desktop")"
for extension in $(grep -o '"[a-z0-9]*"' <(grep -m1 'kExtensions\[\]' "$src/src/services/library/library_scanner.cpp")); do
  extension=${extension//\"/}
  known=$(sed -n "s/^[0-9]*:\(audio\/[^:]*\):\*\.$extension\$/\1/p" /usr/share/mime/globs2)
  [ -n "$known" ] || continue # no MIME type for it (.alac): file managers go by content
  found=no
  for type in $known; do
    case $mime_types in *";$type;"*) found=yes ;; esac
  done
  [ $found = yes ] || fail "the desktop entry opens no MIME type of .$extension ($(echo $known))"
done
grep -q '^Exec=ondrel %U$' "$desktop" || fail "Exec is not 'ondrel %U'"
grep -q "^Icon=$app_id\$" "$desktop" || fail "Icon is not $app_id"
for language in es ru hi zh_CN; do
  for key in GenericName Comment; do
    grep -q "^$key\[$language\]=" "$desktop" || fail "$key has no $language text"
  done
done

metainfo=$build/packaging/$app_id.metainfo.xml
appstreamcli validate --no-net --explain "$metainfo" || fail "appstreamcli validate: $metainfo"

# Every picture the metadata shows was taken by a screen test, at the size it claims.
mkdir -p "$build/packaging/screenshots"
shots=$(grep -o '<image type="source" width="[0-9]*" height="[0-9]*">[^<]*</image>' "$metainfo" |
  sed 's|.*width="\([0-9]*\)" height="\([0-9]*\)">.*/\([^/<]*\)</image>|\3 \1x\2|')
[ -n "$shots" ] || fail "the metadata names no screenshot"
while read -r name size; do
  picture=$build/screenshots/$name
  if [ ! -f "$picture" ]; then
    fail "no screenshot $picture: run the screen tests (ctest -R '^screens\$') first"
    continue
  fi
  actual=$(identify -format '%wx%h' "$picture")
  [ "$actual" = "$size" ] || fail "$name is $actual, the metadata says $size"
  cp "$picture" "$build/packaging/screenshots/"
done <<<"$shots"

# The icons: the SVG as rendered at build time, one PNG of each size.
[ -f "$src/src/assets/icons/ondrel.svg" ] || fail "no application icon"
for png in "$build"/packaging/icons/hicolor/*/apps/"$app_id".png; do
  want=$(basename "$(dirname "$(dirname "$png")")")
  actual=$(identify -format '%wx%h' "$png")
  [ "$actual" = "$want" ] || fail "$png is $actual"
done
[ -f "$build/packaging/icons/hicolor/48x48/apps/$app_id.png" ] || fail "no 48x48 icon (the theme's required size)"

# The service unit, with ExecStart on the built service and its manual page where man finds it.
mkdir -p "$tmp/man/man1"
cp "$src/packaging/man/ondrel-server.1" "$tmp/man/man1/"
sed "s|^ExecStart=/usr/bin/ondrel-server|ExecStart=$build/server/ondrel-server|" \
  "$src/packaging/linux/ondrel-server.service" >"$tmp/ondrel-server.service"
MANPATH=$tmp/man systemd-analyze verify "$tmp/ondrel-server.service" || fail "systemd-analyze verify"
# "1.2 OK" today; anything above 2.0 means a protection was dropped.
systemd-analyze security --offline=true --threshold=20 "$tmp/ondrel-server.service" >"$tmp/security.txt" ||
  { tail -3 "$tmp/security.txt"; fail "the service unit's exposure rose above 2.0"; }
tail -1 "$tmp/security.txt"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "install files: all checks passed"
