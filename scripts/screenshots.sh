#!/usr/bin/env bash
# Builds the program, makes the demo disk once and grabs the home page, the
# recovery frame of each module, the progress dialog, the file browser over
# the demo disk's FAT volume with its thumbnails, the previewer and the
# browser's dialogs into PNG files under build/screenshots, drawn on a
# virtual X screen (Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${QDR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)" --target qdr_screenshots
demo_image="$(scripts/demo_disk.sh "$build")"
out="$build/screenshots"
rm -rf "$out"
export QDR_DISK_IMAGES="$demo_image" QDR_NO_SYSTEM_DEVICES=1
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/qdr_screenshots" "$out"
