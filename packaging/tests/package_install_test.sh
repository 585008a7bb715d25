#!/usr/bin/env bash
# The Debian packages of this build, as a user gets them: made from the built tree (nothing is
# compiled), judged by lintian, unpacked by dpkg into a temporary root, then run from there
# (run_installed.sh): the service with its packaged configuration, the command-line client
# against it, the player under Xvfb. Usage: package_install_test.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
src=$1 build=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
step() { echo "== $* ($(date +%T))"; }

step "making the packages"
bash "$src/packaging/build-debs.sh" "$build" "$build/packages"
debs=("$build"/packages/ondrel_*.deb "$build"/packages/ondrel-cli_*.deb "$build"/packages/ondrel-server_*.deb)
for deb in "${debs[@]}"; do [ -f "$deb" ] || { echo "FAIL: no $deb" >&2; exit 1; }; done

step "lintian"
# Errors and warnings fail, except the warnings packaging/lintian-accepted explains.
lintian --fail-on error,warning --suppress-tags-from-file "$src/packaging/lintian-accepted" "${debs[@]}"

step "what the packages declare"
depends() { dpkg-deb --field "$1" Depends; }
# Computed: linked libraries by dpkg-shlibdeps, QML modules from the player's imports.
for want in libqt6quick6 libmpv2 libtag1v5 libsqlite3-0 qml6-module-qtquick-controls qml6-module-qtquick-dialogs \
  qml6-module-qt-labs-folderlistmodel libqt6svg6 libsecret-1-0; do
  depends "${debs[0]}" | grep -q "\b$want\b" || { echo "FAIL: ondrel does not depend on $want" >&2; exit 1; }
done
for want in libsqlite3-0 libpq5 libcurl4 libssl3; do
  depends "${debs[2]}" | grep -q "\b$want\b" || { echo "FAIL: ondrel-server does not depend on $want" >&2; exit 1; }
done
if depends "${debs[2]}" | grep -q 'qt6'; then
  echo "FAIL: ondrel-server depends on Qt: $(depends "${debs[2]}")" >&2
  exit 1
fi
for deb in "${debs[@]}"; do
  if dpkg-deb --ctrl-tarfile "$deb" | tar -t | grep -q preinst; then
    echo "FAIL: $deb has a preinst (dpkg --root would run it in the temporary root)" >&2
    exit 1
  fi
done

step "installing into a temporary root"
root=$tmp/root
mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
touch "$root/var/lib/dpkg/status"
# Unpacked, not configured: configuring would run the service's maintainer scripts, which
# enable and start it through the system's service manager.
dpkg --root="$root" --force-depends --force-not-root --unpack "${debs[@]}" >"$tmp/dpkg.log" 2>&1 ||
  { cat "$tmp/dpkg.log" >&2; exit 1; }
dpkg-query --root="$root" --showformat='${Conffiles}\n' --show ondrel-server | grep -q '^ /etc/ondrel/server.json ' ||
  { echo "FAIL: /etc/ondrel/server.json is no conffile" >&2; exit 1; }
cmp "$root/lib/systemd/system/ondrel-server.service" "$src/packaging/linux/ondrel-server.service"
for file in usr/bin/ondrel usr/bin/ondrel-cli usr/bin/ondrel-server etc/ondrel/server.json.dpkg-new \
  usr/share/applications/app.ondrel.Ondrel.desktop \
  usr/share/metainfo/app.ondrel.Ondrel.metainfo.xml usr/share/icons/hicolor/scalable/apps/app.ondrel.Ondrel.svg \
  usr/share/icons/hicolor/256x256/apps/app.ondrel.Ondrel.png usr/share/man/man1/ondrel-server.1.gz; do
  [ -e "$root/$file" ] || { echo "FAIL: the packages install no /$file" >&2; exit 1; }
done

step "running the installed programs"
mkdir -p "$tmp/run"
bash "$src/tests/run_with.sh" pulse-keyring bash "$src/packaging/tests/run_installed.sh" "$src" "$build" "$root" "$tmp/run"
step "done"
