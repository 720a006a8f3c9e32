#!/usr/bin/env bash
# Installs every Debian package that building, running and testing needs.
# Idempotent: apt is skipped when everything is already present.
set -euo pipefail

PACKAGES=(
  # build
  cmake g++ make pkg-config git
  libgtest-dev libgmock-dev
  libwebkit2gtk-4.1-dev libgtk-3-dev
  libcurl4-openssl-dev libsodium-dev nlohmann-json3-dev libarchive-dev
  # benchmarks (run by hand, see bench/README.md)
  curl time
  # running under a virtual display, and the end-to-end tests
  xvfb xauth xdotool x11-utils openbox imagemagick openssl dbus fonts-nanum
  iproute2 util-linux python3 ca-certificates minisign xclip
  # the Windows page bridge's page script, run by its unit test
  nodejs
  # the Windows pieces: cross-built with mingw-w64, tested under wine
  g++-mingw-w64-x86-64-posix wine wine64 googletest
  libgcrypt-mingw-w64-dev libgpg-error-mingw-w64-dev libz-mingw-w64-dev
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  echo "install-deps: all packages present"
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
