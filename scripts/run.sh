#!/usr/bin/env bash
# Installs what is missing, builds and starts veluna.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
BUILD=${VELUNA_BUILD_DIR:-build}
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j"$(nproc)" --target veluna
exec "$BUILD/src/main/veluna" "$@"
