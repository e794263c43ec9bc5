#!/usr/bin/env bash
# Draws Lintoro's picture, a rounded tile with a square wave (the shape of the signal the
# app writes), once, and makes every image of it from that one drawing:
#   badge.png                    the 60 x 60 badge the app paints (8-bit RGBA)
#   icons/lintoro.svg            the launcher icon as a vector, in the same 60 x 60 units
#   icons/lintoro-<N>.png        the launcher icon at each usual size, N x N
# ImageMagick draws the PNGs; the SVG holds the same shapes, coordinate for coordinate.
#   scripts/make-badge.sh            writes into resources/
#   scripts/make-badge.sh FOLDER     writes into FOLDER (the tests redraw and compare)
set -euo pipefail
repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
output="${1:-$repo/resources}"

# The drawing, in a 60 x 60 box.
tile_corners=(2 2 57 57)
tile_radius=12
tile_colour='#90ee90'
# shellcheck disable=SC2054  # x,y pairs, one a point
wave_points=(7,40 12,40 12,20 20,20 20,40 24,40 24,20 28,20 28,40 36,40 36,20 40,20 40,40 48,40 48,20 53,20)
wave_colour='#282828'
wave_width=2.5
icon_sizes=(16 22 24 32 48 64 128 256 512)

# Round joins: ImageMagick 6 closes an open path back to its start when joins are mitred.
drawing_as_mvg()
{
    local path="M ${wave_points[0]}" point
    for point in "${wave_points[@]:1}"; do path+=" L $point"; done

    printf "fill '%s' roundrectangle %s,%s %s,%s %s,%s " "$tile_colour" "${tile_corners[@]}" "$tile_radius" "$tile_radius"
    printf "fill none stroke '%s' stroke-width %s stroke-linejoin round path '%s'" "$wave_colour" "$wave_width" "$path"
}

drawing_as_svg()
{
    local x0=${tile_corners[0]} y0=${tile_corners[1]} x1=${tile_corners[2]} y1=${tile_corners[3]}
    cat <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<svg xmlns="http://www.w3.org/2000/svg" width="60" height="60" viewBox="0 0 60 60">
  <rect x="$x0" y="$y0" width="$((x1 - x0))" height="$((y1 - y0))" rx="$tile_radius" fill="$tile_colour"/>
  <polyline points="${wave_points[*]}" fill="none" stroke="$wave_colour" stroke-width="$wave_width" stroke-linejoin="round"/>
</svg>
EOF
}

# Draws at size x size: the 60-unit drawing scaled to fit, no metadata, so a redraw gives the same bytes.
draw_png()
{
    local size=$1 file=$2
    local scale
    scale="$(awk -v size="$size" 'BEGIN { printf "%.6f", size / 60 }')"
    convert -size "${size}x${size}" xc:none -draw "scale $scale,$scale $(drawing_as_mvg)" \
        -define png:color-type=6 -define png:bit-depth=8 -strip "$file"
}

mkdir -p "$output/icons"
draw_png 60 "$output/badge.png"
drawing_as_svg > "$output/icons/lintoro.svg"

for size in "${icon_sizes[@]}"; do
    draw_png "$size" "$output/icons/lintoro-$size.png"
done

identify "$output/badge.png" "$output"/icons/lintoro-*.png
