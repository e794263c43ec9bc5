#!/usr/bin/env bash
# The committed badge and icons are what scripts/make-badge.sh draws: redraws them in a
# temporary folder and compares, the SVG as text and the PNGs pixel by pixel.
#   check-icons.sh SOURCE_DIR
set -euo pipefail

source_dir=$1

fail() { echo "FAILED: $*" >&2; exit 1; }

for tool in convert compare identify; do
    command -v "$tool" >/dev/null || fail "$tool (ImageMagick) is not installed (scripts/install-deps.sh --test installs it)"
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

"$source_dir/scripts/make-badge.sh" "$work" > /dev/null || fail "scripts/make-badge.sh could not draw"

committed="$source_dir/resources"
drawn=(badge.png icons/lintoro.svg)
for file in "$work"/icons/lintoro-*.png; do drawn+=("icons/$(basename "$file")"); done

# A committed image the script no longer draws would be installed all the same.
for file in "$committed"/icons/*; do
    [[ -f "$work/icons/$(basename "$file")" ]] || fail "resources/icons/$(basename "$file") is not drawn by scripts/make-badge.sh"
done

failures=0
for file in "${drawn[@]}"; do
    if [[ ! -f "$committed/$file" ]]; then
        echo "resources/$file is missing: run scripts/make-badge.sh" >&2
        failures=$((failures + 1))
    elif [[ "$file" == *.svg ]]; then
        diff -u "$committed/$file" "$work/$file" >&2 || failures=$((failures + 1))
    else
        size_committed="$(identify -format '%wx%h %[channels]' "$committed/$file")"
        size_drawn="$(identify -format '%wx%h %[channels]' "$work/$file")"
        # Pixels differing by more than 1 % in any channel; another ImageMagick may round differently.
        differing="$(compare -metric AE -fuzz 1% "$committed/$file" "$work/$file" null: 2>&1 || true)"
        if [[ "$size_committed" != "$size_drawn" || "$differing" != 0 ]]; then
            echo "resources/$file ($size_committed) differs from the drawing ($size_drawn) in $differing pixels: run scripts/make-badge.sh" >&2
            failures=$((failures + 1))
        fi
    fi
done

((failures == 0)) || fail "$failures images differ from what scripts/make-badge.sh draws (above)"
echo "icons OK: ${drawn[*]}"
