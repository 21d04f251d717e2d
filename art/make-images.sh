#!/usr/bin/env bash
# Renders the window's images from the SVG drawings in this folder into
# src/ui/qmlsource/image/ (the documents load the results from the resources).
# Needs rsvg-convert (librsvg2-bin) and ImageMagick's convert for the GIF.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
out="$here/../src/ui/qmlsource/image"
size=128
mkdir -p "$out"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT

# Function-button tiles: blue with a yellow symbol at rest, red with a white
# symbol when active.
IDLE_TILE="#1f5fae" IDLE_SYM="#ffd400"
ACTIVE_TILE="#d32f2f" ACTIVE_SYM="#ffffff"
tile() { # symbol, output, idle|active, [extra svg put into the drawing]
  local tile sym
  if [ "$3" = active ]; then tile=$ACTIVE_TILE sym=$ACTIVE_SYM; else tile=$IDLE_TILE sym=$IDLE_SYM; fi
  sed -e "s/TILE/$tile/g" -e "s/SYM/$sym/g" -e "s|<!--CROSS-->|${4:-}|" \
    "$here/symbols/$1.svg" > "$tmp/$2.svg"
  rsvg-convert -w $size -h $size -o "$out/$2" "$tmp/$2.svg"
}
tile connect icon-connect.png idle
tile connect icon-connect-active.png active
tile start icon-startSonar.png idle
tile pause icon-stopSonar.png active
tile record icon-saveFile.png idle
tile record icon-stopFile.png active
tile folder icon-readFile.png idle
tile folder icon-readFile-active.png active
tile gear icon-settings.png idle
tile gear icon-settings-active.png active
tile ruler icon-distances.png idle
tile ruler icon-distances-active.png active
tile palette icon-colorpannel.png idle
tile palette icon-colorpannel-active.png active
tile grid wangge.png idle
tile grid nowangge.png idle \
  '<path d="M10 10 L54 54" stroke="#ff2020" stroke-width="6" stroke-linecap="round"/>'

# Slider row icons.
for pair in contrast:contrast.png light:icon-light.png maxdist:icon-MaxDist.png \
            centerangle:icon-centerAngle.png rangeangle:icon-rangeAngle.png triangle:icon-triangle.png; do
  rsvg-convert -w $size -h $size -o "$out/${pair#*:}" "$here/plain/${pair%%:*}.svg"
done

# Loaded as SVG by the documents.
for f in theta icon-more en cn tips replayStart replayStop \
         quarter-speed half-speed normal-speed double-speed quadruple-speed; do
  cp "$here/plain/$f.svg" "$out/$f.svg"
done

# Searching animation: a turning arc, 12 frames.
frames=()
for i in $(seq 0 11); do
  sed "s/ROT/$((i * 30))/" "$here/searching.svg" > "$tmp/s$i.svg"
  rsvg-convert -w 64 -h 64 -o "$tmp/s$i.png" "$tmp/s$i.svg"
  frames+=("$tmp/s$i.png")
done
/usr/bin/convert -delay 8 -loop 0 -dispose Background "${frames[@]}" "$out/searching.gif"
