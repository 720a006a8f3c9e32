#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test (unit and end-to-end),
# then the unit tests again under AddressSanitizer and UndefinedBehaviorSanitizer.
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
linux_status=0
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 300 || linux_status=$?
# The unit tests once more, built with AddressSanitizer and UndefinedBehaviorSanitizer in a
# folder of their own (only what the unit label runs): a memory fault or undefined
# behaviour ends the test with a report. Options that one test needs are set on that test.
SANITIZE_BUILD=${VELUNA_SANITIZE_BUILD_DIR:-build-asan}
sanitize_status=0
{ cmake -S . -B "$SANITIZE_BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELUNA_SANITIZE=ON &&
  cmake --build "$SANITIZE_BUILD" -j"$(nproc)" --target veluna_unit_tests &&
  ASAN_OPTIONS=detect_stack_use_after_return=1 \
  UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir "$SANITIZE_BUILD" -L unit --output-on-failure -j"$(nproc)" --timeout 300; } ||
  sanitize_status=$?
for status in "$linux_status" "$windows_status" "$sanitize_status"; do
  if [ "$status" -ne 0 ]; then exit "$status"; fi
done
