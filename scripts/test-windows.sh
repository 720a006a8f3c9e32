#!/usr/bin/env bash
# Cross-builds the Windows pieces with mingw-w64 and runs their tests under wine
# through CTest. The wine prefix lives in the build folder (made on first use, which
# takes wineboot about 20-30 s) and a private Xvfb gives wine a display for the
# windows the tests open.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${VELUNA_MINGW_BUILD_DIR:-build-mingw}

mkdir -p "$BUILD"
log="$BUILD/build.log"
echo "test-windows: building the Windows pieces in $BUILD (log: $log)"
if ! { cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake \
         -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CROSSCOMPILING_EMULATOR=wine &&
       cmake --build "$BUILD" -j"$(nproc)"; } >"$log" 2>&1; then
  tail -n 40 "$log"
  echo "test-windows: the Windows build failed"
  exit 1
fi

export WINEPREFIX
WINEPREFIX="$(cd "$BUILD" && pwd)/wineprefix"
# winebrowser disabled: an address handed to the system's handler must never reach a
# browser of the machine (the tests register a recording program instead).
export WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winebrowser.exe=d"

xvfb_pid=""
cleanup() {
  wineserver -k >/dev/null 2>&1 || true  # this prefix's server only
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

if [ ! -f "$WINEPREFIX/.veluna-ready-3" ]; then
  rm -rf "$WINEPREFIX"
  echo "test-windows: creating the wine prefix"
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
  # A crash must end the process at once with the exception's code, as the tests see
  # it: no debugger, and no question first ("Auto" 0 makes a graphical program ask
  # whether to debug it and wait for an answer that never comes). Windows Error
  # Reporting of a real system is left alone: this is the test prefix only.
  reg=$(mktemp --suffix=.reg)
  cat >"$reg" <<'REG'
REGEDIT4

[HKEY_LOCAL_MACHINE\Software\Microsoft\Windows NT\CurrentVersion\AeDebug]
"Debugger"=""
"Auto"="1"

[HKEY_CURRENT_USER\Software\Wine\WineDbg]
"ShowCrashDialog"=dword:00000000
REG
  wine regedit /S "$(winepath -w "$reg")" >/dev/null 2>&1
  wineserver -w
  rm -f "$reg"
  touch "$WINEPREFIX/.veluna-ready-3"
fi

# Korean text in dialogs: the dialog fonts fall back to NanumGothic (fonts-nanum), else
# wine draws boxes. Set on every run: wine rewrites the links of some of these fonts
# (Tahoma among them) whenever it starts under another code page than the last time.
# Written before the run's server starts, so that they are on disk for the tests that
# layer a prefix of their own over this one.
for font in "Tahoma" "MS Shell Dlg" "MS Shell Dlg 2" "Segoe UI"; do
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' \
    /v "$font" /t REG_MULTI_SZ /d 'NanumGothic.ttf,NanumGothic' /f </dev/null >/dev/null 2>&1
done
wineserver -w

# A display of our own for the windows that the tests create, large enough for the
# program window at its full size.
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 1 200); do
  [ -s "$display_file" ] && break
  sleep 0.05
done
export DISPLAY=":$(tr -d '[:space:]' <"$display_file")"
rm -f "$display_file"

# One server for the whole run, so that each test does not start its own. Its first
# program also starts wine's services and desktop, which must not hold CTest's pipes;
# and wine closes the desktop a second after the last program on it ends, so that the
# next test would start it again (with that test's pipes). The keeper holds the desktop
# until the server ends (tests/windows/desktop_keeper.cc).
wineserver -p
# (Its file named through drive Z:, the root: winepath would be the first program.)
keeper_ready="$(cd "$BUILD" && pwd)/desktop-keeper.ready"
keeper_log="$BUILD/desktop-keeper.log"
rm -f "$keeper_ready"
wine "$BUILD/tests/windows/win_desktop_keeper.exe" "Z:${keeper_ready//\//\\}" \
  </dev/null >"$keeper_log" 2>&1 &
for _ in $(seq 1 1200); do
  [ -f "$keeper_ready" ] && break
  if ! kill -0 $! 2>/dev/null; then break; fi
  sleep 0.1
done
if [ ! -f "$keeper_ready" ]; then
  cat "$keeper_log"
  echo "test-windows: wine's desktop did not start"
  exit 1
fi
ctest --test-dir "$BUILD" --output-on-failure -j"$(nproc)" --timeout 180
