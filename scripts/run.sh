#!/usr/bin/env bash
# Installs what is missing, builds and starts veluna.
#
# With real deployment values (VELUNA_APP_HOST and the sign-in hosts, given in the
# environment or already in the build's cache) veluna opens the hosted application; such a
# build also needs the deployment's update key in VELUNA_UPDATER_PUBKEY, as the test key's
# secret half is in the source tree (configuring refuses the test key with a real host).
# Without them the application's host is a placeholder that resolves nowhere, so veluna
# runs against the test fixture app instead, inside a private network namespace (root).
# Either way it shows on $DISPLAY, or on a virtual display (Xvfb) whose screenshot path
# is printed when there is none. --xvfb forces the virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

use_xvfb=0
for arg in "$@"; do
  case "$arg" in
    --xvfb) use_xvfb=1 ;;
    *) echo "usage: $0 [--xvfb]" >&2; exit 2 ;;
  esac
done

./scripts/install-deps.sh
BUILD=${VELUNA_BUILD_DIR:-build}

defines=()
for v in VELUNA_APP_HOST VELUNA_SIGN_IN_HOST VELUNA_MS_IDENTITY_HOST VELUNA_MS_ACCOUNT_HOST VELUNA_UPDATER_PUBKEY; do
  if [ -n "${!v:-}" ]; then defines+=("-D$v=${!v}"); fi
done
cmake -S . -B "$BUILD" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${defines[@]}"
cmake --build "$BUILD" -j"$(nproc)" --target veluna
veluna="$(cd "$BUILD" && pwd)/src/main/veluna"

cache_value() { sed -n "s/^$1:[A-Z]*=//p" "$BUILD/CMakeCache.txt"; }
app_host=$(cache_value VELUNA_APP_HOST)
sign_in_hosts="$(cache_value VELUNA_SIGN_IN_HOST),$(cache_value VELUNA_MS_IDENTITY_HOST),$(cache_value VELUNA_MS_ACCOUNT_HOST)"

if [[ "$app_host" == *.invalid ]]; then
  echo "run: no deployment host configured ($app_host): starting the demo against the fixture app"
  demo=(/usr/bin/python3 tests/harness/veluna_harness.py demo --veluna "$veluna" --app-host "$app_host"
        --sign-in-hosts "$sign_in_hosts" --artefacts "$(cd "$BUILD" && pwd)/demo-artefacts")
  if [ "$use_xvfb" = 1 ]; then demo+=(--xvfb); fi
  if [ "$(id -u)" -ne 0 ]; then demo=(sudo --preserve-env=DISPLAY,XAUTHORITY "${demo[@]}"); fi
  exec "${demo[@]}"
fi

if [ "$use_xvfb" = 0 ] && [ -n "${DISPLAY:-}" ]; then
  exec "$veluna"
fi

# No display: a virtual one with a window manager, stopped with veluna.
artefacts="$(cd "$BUILD" && pwd)/run-artefacts"
mkdir -p "$artefacts"
pids=()
stop() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do kill "${pids[i]}" 2>/dev/null || true; done
}
trap stop EXIT
trap 'exit 143' TERM INT HUP
exec {fd}<> <(:)
Xvfb -displayfd "$fd" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
pids+=($!)
read -r -t 30 number <&"$fd" || { echo "run: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$number"
export GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
openbox >/dev/null 2>&1 &
pids+=($!)
"$veluna" &
veluna_pid=$!
pids+=("$veluna_pid")
for _ in $(seq 1 60); do
  if xdotool search --onlyvisible --pid "$veluna_pid" >/dev/null 2>&1; then break; fi
  sleep 1
done
sleep 3  # let the first page paint
shot="$artefacts/screenshot.png"
import -window root "$shot" && echo "veluna is running on display $DISPLAY; screenshot: $shot"
code=0
wait "$veluna_pid" || code=$?
exit "$code"
