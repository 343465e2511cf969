#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, bench and slow).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
