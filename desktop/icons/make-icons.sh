#!/usr/bin/env bash
# Draws the host's icons (a speech bubble with a "V" stroke) with ImageMagick and packs the
# macOS .icns container by hand, since ImageMagick cannot write it. The outputs are committed;
# run this only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")"
convert=/usr/bin/convert
[ -x "$convert" ] || convert=convert

"$convert" -size 512x512 xc:none \
  -fill '#1f6feb' -draw 'roundrectangle 24,24 488,488 96,96' \
  -fill white -draw 'roundrectangle 104,120 408,352 56,56' \
  -fill white -draw 'polygon 168,340 236,340 150,424' \
  -stroke '#1f6feb' -strokewidth 34 -fill none -draw 'stroke-linejoin round stroke-linecap round polyline 184,170 256,304 328,170' \
  /tmp/vornic-icon-512.png

"$convert" /tmp/vornic-icon-512.png -resize 32x32 -strip -depth 8 32x32.png
"$convert" /tmp/vornic-icon-512.png -resize 128x128 -strip -depth 8 128x128.png
"$convert" /tmp/vornic-icon-512.png -resize 256x256 -strip -depth 8 128x128@2x.png
"$convert" /tmp/vornic-icon-512.png -define icon:auto-resize=256,128,48,32,16 -depth 8 icon.ico

# .icns: "icns" + total length, then (type, length, PNG bytes) records, all lengths big-endian.
python3 - <<'PY'
import struct
records = [(b"ic07", "128x128.png"), (b"ic08", "128x128@2x.png")]
body = b""
for kind, name in records:
    data = open(name, "rb").read()
    body += kind + struct.pack(">I", len(data) + 8) + data
open("icon.icns", "wb").write(b"icns" + struct.pack(">I", len(body) + 8) + body)
PY
rm -f /tmp/vornic-icon-512.png
