#!/usr/bin/env bash
# Builds the Windows program with mingw-w64 and gathers it in one folder: veluna.exe
# and every DLL it needs that Windows does not provide. The LGPL libraries stay DLLs,
# so a user can replace them. The web engine's loader, WebView2Loader.dll, is not
# ours to ship: it comes with Microsoft's WebView2 SDK and goes beside veluna.exe.
# Usage: scripts/make-windows-dist.sh [output folder]   (default: dist/windows)
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${VELUNA_MINGW_BUILD_DIR:-build-mingw}
OUT=${1:-dist/windows}
MINGW=x86_64-w64-mingw32
# Where the cross-built libraries' DLLs are.
DLL_DIRS=(/usr/$MINGW/bin /usr/$MINGW/lib /usr/lib/gcc/$MINGW/*-posix)

cmake -S . -B "$BUILD" -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake >/dev/null
cmake --build "$BUILD" --target veluna -j"$(nproc)" >/dev/null

rm -rf "$OUT"
mkdir -p "$OUT"
cp "$BUILD/veluna.exe" "$OUT/"
$MINGW-strip "$OUT/veluna.exe"

# The DLLs that a file imports, one name a line.
imports() { $MINGW-objdump -p "$1" | sed -n 's/^\s*DLL Name: //p'; }

find_dll() {
  local name=$1 dir
  for dir in "${DLL_DIRS[@]}"; do
    if [ -f "$dir/$name" ]; then echo "$dir/$name"; return 0; fi
  done
  return 1
}

# Follows the imports: a DLL found among the cross-built libraries is copied (and its
# own imports followed); any other is the system's.
queue=("$OUT/veluna.exe")
declare -A seen=()
while [ ${#queue[@]} -gt 0 ]; do
  file=${queue[0]}
  queue=("${queue[@]:1}")
  while read -r name; do
    key=${name,,}
    [ -n "${seen[$key]:-}" ] && continue
    seen[$key]=1
    if path=$(find_dll "$name"); then
      cp "$path" "$OUT/$name"
      queue+=("$OUT/$name")
    fi
  done < <(imports "$file")
done

cat >"$OUT/README.txt" <<'TXT'
VELUNA for 64-bit Windows

Put WebView2Loader.dll (x64) from Microsoft's WebView2 SDK into this folder, beside
veluna.exe: it is not included. Without it, or without an installed WebView2 runtime,
veluna.exe does not start (exit code 101).
TXT
if compgen -G "$OUT/*.dll" >/dev/null; then
  cat >>"$OUT/README.txt" <<'TXT'

The DLLs here are libraries under the GNU LGPL; each can be replaced by a
compatible build of the same library.
TXT
fi
echo "make-windows-dist: $OUT"
ls -1 "$OUT"
