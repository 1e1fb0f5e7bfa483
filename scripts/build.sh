#!/usr/bin/env bash
# Configures and builds one CMake preset (dev by default): every target, or
# the targets named after the preset.
#
#   bash scripts/build.sh [preset [target...]]
#
# With VELQUIN_WEB_DIST set to a built web client folder, that folder is
# embedded instead of building web/ again for this preset (the test command
# builds the web client once for every preset).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
preset=${1:-dev}
shift || true
cd "$here"
cmake --preset "$preset" -DVELQUIN_WEB_DIST="${VELQUIN_WEB_DIST:-}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build --preset "$preset" --parallel "$(nproc)" "${targets[@]}"
