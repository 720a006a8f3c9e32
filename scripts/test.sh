#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit and end-to-end).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD=${VELUNA_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)"
# The Windows pieces, cross-built and run under wine; before the Linux tests so that
# their summary comes last. A failure here fails the run after the Linux tests.
windows_status=0
./scripts/test-windows.sh || windows_status=$?
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 300
exit "$windows_status"
