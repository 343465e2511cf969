#!/usr/bin/env bash
# Sets up, builds and runs every test (unit, bench and slow).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
# A suite that a configure step left out must fail the run, not pass it unseen.
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure --no-tests=error -j"$(nproc)" "$@"
