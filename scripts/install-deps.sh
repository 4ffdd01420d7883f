#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need; a no-op when all are present.
set -euo pipefail

PACKAGES=(
  build-essential cmake
  libssl-dev nlohmann-json3-dev libasio-dev qt6-base-dev qt6-svg-dev libqrencode-dev
  libx11-dev libx11-xcb-dev libxtst-dev libxrandr-dev libxfixes-dev libxext-dev libxi-dev libxcomposite-dev libxdamage-dev libxkbcommon-x11-dev
  libavahi-client-dev avahi-daemon avahi-utils dbus
  libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
  libpulse-dev pulseaudio pulseaudio-utils
  xvfb xauth trayer zbar-tools iproute2 x11-xkb-utils openbox xcompmgr x11-utils
  ninja-build ccache libgtest-dev libgmock-dev libbenchmark-dev pkg-config
  libutf8proc-dev
  libatspi2.0-dev at-spi2-core
  libarchive-dev qt6-image-formats-plugins
  # Qt's own texts (text-field menus, dialog buttons) in the chosen language: Qt 6 reads its catalogues
  # from /usr/share/qt6/translations, which this package fills.
  qt6-translations-l10n
  fonts-wqy-microhei
  clang lld
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  SUDO="sudo"
fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
