#!/usr/bin/env bash
# Draws the program's icon (a white "V" on a rounded teal square with transparent
# corners) and writes icons/icon.png (256 px), icons/icon-32.png (the default window
# icon compiled into the Linux program) and icons/icon.ico (16, 24, 32, 48, 64 and
# 256 px, each entry a 32-bit PNG with alpha). Needs ImageMagick and python3.
# The outputs are committed; run this only to change the art.
set -euo pipefail
cd "$(dirname "$0")/../icons"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Drawn at 1024 px and scaled down, so the small sizes keep soft edges.
convert -size 1024x1024 xc:none \
  -fill '#17637d' -draw 'roundrectangle 48,48 975,975 200,200' \
  -fill none -stroke white -strokewidth 120 \
  -draw 'stroke-linejoin round stroke-linecap round polyline 290,300 512,740 734,300' \
  "$work/master.png"

for size in 16 24 32 48 64 256; do
  convert "$work/master.png" -filter Lanczos -resize "${size}x${size}" -strip \
    -define png:exclude-chunks=date,time,tIME "PNG32:$work/$size.png"
done
cp "$work/256.png" icon.png
cp "$work/32.png" icon-32.png

python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
sizes = [16, 24, 32, 48, 64, 256]
images = [open(f"{work}/{s}.png", "rb").read() for s in sizes]
out = struct.pack("<HHH", 0, 1, len(sizes))
offset = 6 + 16 * len(sizes)
for s, data in zip(sizes, images):
    dim = 0 if s == 256 else s  # 0 stands for 256 in an icon directory
    out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
out += b"".join(images)
open("icon.ico", "wb").write(out)
PY
echo "make-icons: wrote icons/icon.png, icons/icon-32.png, icons/icon.ico"
