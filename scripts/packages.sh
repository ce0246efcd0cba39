#!/usr/bin/env bash
# Installs the Debian packages a step needs, and only those that are missing.
# Usage: scripts/packages.sh run|test
set -euo pipefail

build_pkgs=(cmake ninja-build g++ pkg-config qt6-base-dev qt6-svg-dev libgl-dev libmpv-dev
            libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libxcb1-dev libxlsxwriter-dev
            fonts-wine fonts-liberation2 fontconfig shared-mime-info)
test_pkgs=(libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
           xvfb xdotool x11-utils openbox dbus dbus-x11 ffmpeg imagemagick python3
           desktop-file-utils appstream dpkg-dev lintian python3-openpyxl mkvtoolnix)

wanted=("${build_pkgs[@]}")
[ "${1:-run}" = test ] && wanted+=("${test_pkgs[@]}")

missing=()
for p in "${wanted[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -ne 0 ]; then sudo=sudo; else sudo=; fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
