#!/usr/bin/env bash
# Installs the Debian packages the project builds, tests and runs with.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev
  dosfstools mtools ntfs-3g xorriso genisoimage udftools fdisk gdisk e2fsprogs
  udfclient
  sox bchunk sleuthkit p7zip-full python3 xauth xvfb
  libjpeg-turbo-progs fonts-dejavu-core
  ldmtool
  imagemagick ffmpeg lame gcab sqlite3 shared-mime-info testdisk qpdf
  qemu-system-x86 linux-image-amd64 busybox-static cpio
  ntfs-3g-dev
  adwaita-icon-theme
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}"
