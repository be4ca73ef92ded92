#!/usr/bin/env bash
# Renders the icon's PNG sizes from its SVG (needs rsvg-convert from librsvg2-bin). The PNGs are
# committed, so a build needs no renderer; run this after changing the SVG.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" quillon-configurator.svg -o "quillon-configurator-$size.png"
done
