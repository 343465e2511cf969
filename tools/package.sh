#!/usr/bin/env bash
# Builds the Debian package: a Release build (no tests) into ./build-release (or $BUILD_DIR)
# whose writable folders live in /var/lib/vardex, then `cpack -G DEB`. Prints the package.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${BUILD_DIR:-build-release}
BUILD_DIR=$build_dir bash tools/setup.sh -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF \
  -DVARDEX_STATE_DIR=/var/lib/vardex >/dev/null
rm -f "$build_dir"/vardex_*.deb
(cd "$build_dir" && cpack -G DEB >/dev/null)
ls "$PWD/$build_dir"/vardex_*.deb
