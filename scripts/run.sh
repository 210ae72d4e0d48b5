#!/usr/bin/env bash
# Installs what is needed, builds the application and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
build=${QDR_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j "$(nproc)"
app="$build/ui/quenrow-data-recovery"
if [ ! -x "$app" ]; then
  echo "The engine is built; the application itself is not there yet."
  exit 0
fi
exec "$app" "$@"
