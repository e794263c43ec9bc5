#!/usr/bin/env bash
# Draws the 60 x 60 badge (a rounded tile with a square wave, the shape of the signal
# the app writes) and saves it as an 8-bit RGBA PNG in resources/.
set -euo pipefail
cd "$(dirname "$0")/.."

convert -size 60x60 xc:none \
    -fill '#90ee90' -draw 'roundrectangle 2,2 57,57 12,12' \
    -fill none -stroke '#282828' -strokewidth 2.5 \
    -draw 'line 7,40 12,40 line 12,40 12,20 line 12,20 20,20 line 20,20 20,40 line 20,40 24,40 line 24,40 24,20 line 24,20 28,20 line 28,20 28,40 line 28,40 36,40 line 36,40 36,20 line 36,20 40,20 line 40,20 40,40 line 40,40 48,40 line 48,40 48,20 line 48,20 53,20' \
    -define png:color-type=6 -define png:bit-depth=8 -strip \
    resources/badge.png

identify resources/badge.png
