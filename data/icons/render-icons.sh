#!/bin/sh
# Redraws the PNG sizes of the icon from its SVG; the PNGs are committed, so the
# build needs no SVG renderer. Needs rsvg-convert (Debian package librsvg2-bin).
set -eu
cd "$(dirname "$0")/hicolor"
id=org.tarnwick.Tarnwick
for size in 16 22 24 32 48 64 128 256; do
  mkdir -p "${size}x${size}/apps"
  rsvg-convert --width "$size" --height "$size" "scalable/apps/$id.svg" \
    --output "${size}x${size}/apps/$id.png"
done
