#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
set -euo pipefail
pkgs=(
  build-essential cmake ninja-build pkg-config git
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  clang libclang-rt-14-dev
  libgtk-3-dev adwaita-icon-theme libx11-dev libxrandr-dev libxfixes-dev libsdl2-dev
  zlib1g-dev libpng-dev libsnappy-dev libwebp-dev libjpeg62-turbo-dev
  libvorbis-dev libogg-dev libtheora-dev libsndfile1-dev
  libfreetype-dev libfontconfig-dev fonts-ipafont-gothic fonts-ipafont-mincho fonts-dejavu-core
  libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
  gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad gstreamer1.0-libav
  gstreamer1.0-gtk3 gstreamer1.0-tools
  libpixman-1-dev liblua5.4-dev
  xvfb xauth x11-apps imagemagick xdg-utils xdotool
  openbox  # the window manager of the GUI tests that need one
  pulseaudio pulseaudio-utils  # a real sound server for the GUI sound tests (restarted under the game)
)
# One query for all of them: the installed ones, then what is left. The query
# fails when it knows one of the names not at all (as on a fresh machine).
installed=" $({ dpkg-query -W -f='${Package}=${Status}\n' "${pkgs[@]}" 2>/dev/null || true; } |
  sed -n 's/=install ok installed$//p' | tr '\n' ' ') "
missing=()
for p in "${pkgs[@]}"; do
  [[ "$installed" == *" $p "* ]] || missing+=("$p")
done
if ((${#missing[@]})); then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
