#!/usr/bin/env bash
# Installs every Debian package the project needs to build, run and test.
# Idempotent: only runs apt-get when something is missing. Works as root or through sudo.
set -euo pipefail

BUILD_PKGS=(
  cmake make g++ pkg-config ccache ninja-build
  qt6-base-dev qt6-declarative-dev qt6-svg-dev qt6-tools-dev
  qml6-module-qtquick qml6-module-qtqml qml6-module-qtqml-models
  qml6-module-qtquick-controls qml6-module-qtquick-layouts qml6-module-qtquick-window
  qml6-module-qtquick-dialogs qml6-module-qtqml-workerscript qml6-module-qtquick-templates
  qml6-module-qt-labs-folderlistmodel qml6-module-qtquick-shapes
  qcoro-qt6-dev libmpv-dev libtag1-dev libsqlite3-dev libssl-dev libargon2-dev
  qtkeychain-qt6-dev libsecret-1-0 nlohmann-json3-dev
  libgtest-dev libgmock-dev libbenchmark-dev libcpp-httplib-dev libcurl4-openssl-dev libpq-dev
  fonts-noto-core fonts-noto-cjk qt6-translations-l10n qt6-declarative-dev-tools librsvg2-bin
)
# Making and checking the Debian packages (make package; make test checks them too).
PACKAGE_PKGS=(
  debhelper dpkg-dev lintian desktop-file-utils appstream shared-mime-info systemd man-db python3
)
TEST_PKGS=(
  xvfb xauth xdotool ffmpeg sox espeak-ng gnome-keyring libsecret-tools dbus dbus-x11
  playerctl pulseaudio pulseaudio-utils imagemagick fzf python3-argon2 python3-cryptography
  python3-aiosmtpd wrk openssl postgresql-15 radosgw ceph-mon ceph-osd at-spi2-core openbox x11-utils
)

want=("${BUILD_PKGS[@]}")
if [ "${1:-}" = "--test" ] || [ "${1:-}" = "--all" ]; then
  want+=("${TEST_PKGS[@]}" "${PACKAGE_PKGS[@]}")
elif [ "${1:-}" = "--package" ]; then
  want+=("${PACKAGE_PKGS[@]}")
fi

missing=()
for p in "${want[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi

echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
