#!/usr/bin/env bash
# Makes the demo disk once into BUILD_DIR/demo (again when its script
# changed) and prints the image's path.
set -euo pipefail
cd "$(dirname "$0")/.."
build="$1"
demo="$build/demo"
script=tests/fixtures/demo_disk.sh
if ! cmp -s "$script" "$demo/.script"; then
  echo "Making the demo disk $demo/demo.img" >&2
  rm -rf "$demo.tmp"
  mkdir -p "$demo.tmp"
  # The NTFS partition is filled by the test tool when the build made it.
  fill="$build/tests/ntfs_fill"
  [ -x "$fill" ] || fill=
  QDR_NTFS_FILL="$fill" bash "$script" "$demo.tmp"
  cp "$script" "$demo.tmp/.script"
  rm -rf "$demo"
  mv "$demo.tmp" "$demo"
fi
echo "$(cd "$demo" && pwd)/demo.img"
