#!/usr/bin/env bash
# Installs what is needed, builds the application, makes the demo disk once
# (tests/fixtures/demo_disk.sh, into the build tree) and starts the program
# on it. With --own-disks it starts on the machine's own disks instead (run
# it as root to read them). QDR_SMOKE_SECONDS=N ends the program after N
# seconds and fails unless it was still running then.
set -euo pipefail
cd "$(dirname "$0")/.."
own_disks=0
if [ "${1:-}" = "--own-disks" ]; then
  own_disks=1
  shift
fi
scripts/setup.sh
build=${QDR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
app="$build/ui/quenrow-data-recovery"

if [ $own_disks -eq 0 ]; then
  QDR_DISK_IMAGES="$(scripts/demo_disk.sh "$build")"
  export QDR_DISK_IMAGES
  export QDR_NO_SYSTEM_DEVICES=1
fi

if [ -n "${QDR_SMOKE_SECONDS:-}" ]; then
  status=0
  timeout "$QDR_SMOKE_SECONDS" "$app" "$@" || status=$?
  if [ $status -eq 124 ]; then
    echo "The application was still running after $QDR_SMOKE_SECONDS s and was ended by timeout."
    exit 0
  fi
  echo "The application ended by itself with status $status." >&2
  exit 1
fi
exec "$app" "$@"
