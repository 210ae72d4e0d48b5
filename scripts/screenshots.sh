#!/usr/bin/env bash
# Builds the program, makes the demo disk once and grabs the home page, the
# recovery frame of each module, the progress dialog, the file browser with
# its thumbnails, the previewer and the browser's dialogs into PNG files
# under build/screenshots, drawn on a virtual X screen (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${QDR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target qdr_screenshots
demo_image="$(scripts/demo_disk.sh "$build")"
out="$build/screenshots"
rm -rf "$out"
# The file browser is shown over the demo disk's FAT volume (from sector
# 2048) as sleuthkit lists it, with each file's bytes extracted by icat.
input="$build/screenshot-input"
rm -rf "$input"
mkdir -p "$input/files"
fls -r -p -l -o 2048 "$demo_image" > "$input/listing.txt"
awk -F'\t' '$1 ~ /^r\/r/ { n = $1; sub(/^r\/r (\* )?/, "", n); sub(/:$/, "", n); print n }' "$input/listing.txt" |
  while read -r inode; do icat -o 2048 "$demo_image" "$inode" > "$input/files/$inode" || true; done
export QDR_DISK_IMAGES="$demo_image" QDR_NO_SYSTEM_DEVICES=1 QDR_SCREENSHOT_INPUT="$input"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/qdr_screenshots" "$out"
