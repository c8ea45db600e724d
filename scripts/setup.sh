#!/usr/bin/env bash
# Installs every Debian package the project needs. Idempotent: when all are
# present it only checks and returns.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config git
  mold  # links the many test programs quickly
  qt6-base-dev qt6-base-dev-tools libqt6opengl6-dev libqt6openglwidgets6
  qt6-webengine-dev libqt6webenginecore6-bin qt6-qpa-plugins libqt6svg6
  qcoro-qt6-dev qt6-webchannel-dev qt6-image-formats-plugins breeze-icon-theme
  nodejs
  libcurl4-openssl-dev  # the remote library client's HTTP
  libsqlite3-dev sqlite3 libarchive-dev libexpat1-dev zlib1g-dev
  libboost-json1.81-dev  # the blockwise read of large glTF descriptions
  nettle-dev  # content hashes (SHA-256 with the processor's own instructions)
  libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-modeling-data-dev libocct-foundation-dev libtbb-dev
  libassimp-dev assimp-testmodels
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  xvfb xauth libx11-dev libgl1-mesa-dri libglx-mesa0 libgl-dev libegl-dev
  fonts-dejavu-core iproute2 util-linux procps findutils coreutils
  python3 universal-ctags  # the check that no two grouped sources define one file-local name
  xdg-utils file  # the desktop opener, tested with a handler of its own
  clang libclang-rt-14-dev
  f3d  # the preview benchmark's comparison only
  unzip  # the archive import benchmark's comparison only
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Debian's nodejs ships npm separately; other builds of nodejs carry their own.
if ! command -v npm >/dev/null 2>&1; then
  echo "setup: installing npm"
  $SUDO apt-get install -y -q --no-install-recommends npm
fi
