#!/usr/bin/env bash
# Draws the application icon (a mountain over two waves, for the product's
# name) once at 1024 pixels and scales it to the hicolor sizes the package
# installs. The PNG files beside this script are its output and are kept in
# the repository, so building the package needs no ImageMagick:
#   packaging/icons/make-icons.sh     (needs imagemagick and python3)
set -euo pipefail
cd "$(dirname "$0")"
name=com.moravin.kelvara
big=$(mktemp --suffix=.png)
trap 'rm -f "$big"' EXIT

# Points of a sine wave as an ImageMagick polyline: from x0 to x1 around y,
# amplitude a, period p, phase ph.
wave() {
  python3 - "$@" <<'PY'
import math, sys
x0, x1, y, a, p, ph = map(float, sys.argv[1:])
xs = [x0 + i * (x1 - x0) / 120 for i in range(121)]
print(" ".join("%.1f,%.1f" % (x, y + a * math.sin((x - x0) / p * 2 * math.pi + ph)) for x in xs))
PY
}

convert -size 1024x1024 gradient:'#2a8fb0'-'#0b3552' -alpha set \
  \( -size 1024x1024 xc:none -fill white -draw "roundrectangle 56,56 967,967 200,200" \) \
  -compose DstIn -composite -compose Over \
  -fill '#f4f7f9' -draw "polygon 150,690 430,250 545,430 640,300 874,690" \
  -fill '#b9e2ee' -draw "polygon 430,250 492,348 448,376 400,298" \
  -fill '#b9e2ee' -draw "polygon 640,300 692,372 652,392 612,340" \
  -fill none \
  -draw "stroke-linecap round stroke-linejoin round stroke #7fd6ec stroke-width 48 polyline $(wave 190 834 775 26 215 0)" \
  -draw "stroke-linecap round stroke-linejoin round stroke #45b5d4 stroke-width 48 polyline $(wave 260 764 870 26 215 3.14159)" \
  "$big"

for size in 16 22 24 32 48 64 128 256; do
  # -strip: no creation dates in the files, so a new run changes nothing.
  convert "$big" -filter Lanczos -resize "${size}x${size}" -strip "PNG32:$name-$size.png"
done
