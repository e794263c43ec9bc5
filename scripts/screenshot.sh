#!/usr/bin/env bash
# Takes docs/screenshot.png: the real Lintoro window, as it opens, on a private X server.
#   scripts/screenshot.sh              builds the app in ./build if needed
#   BUILD_DIR=other scripts/screenshot.sh
# Needs: Xvfb, xdotool, ImageMagick (scripts/install-deps.sh --test).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build}"
output="$repo/docs/screenshot.png"

[[ -f "$build_dir/CMakeCache.txt" ]] || cmake -S "$repo" -B "$build_dir" -G Ninja
cmake --build "$build_dir" --target Lintoro
app="$build_dir/bin/lintoro"
[[ -n "$app" ]] || { echo "no Lintoro binary under $build_dir" >&2; exit 1; }

work="$(mktemp -d)"
pids=()
cleanup()
{
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Polls a command for up to a minute; the machine may be busy.
wait_for()
{
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}

# The server picks a free display and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for grep -q '[0-9]' "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
unset XAUTHORITY

# A fresh home, as on a first start: the app makes its folder in Documents.
mkdir -p "$work/home/Documents"
HOME="$work/home" "$app" >"$work/app.log" 2>&1 &
app_pid=$!
pids+=("$app_pid")

find_window() { window="$(xdotool search --onlyvisible --pid "$app_pid" 2>/dev/null | head -n 1)"; [[ -n "$window" ]]; }
wait_for find_window || { echo "the Lintoro window did not show" >&2; exit 1; }

# Painted once two pictures in a row agree and show more than the background.
painted()
{
    import -window "$window" "$work/now.png" 2>/dev/null || return 1
    local colours
    colours="$(identify -format '%k' "$work/now.png")"
    if (( colours > 16 )) && [[ -f "$work/before.png" ]] && compare -metric AE "$work/now.png" "$work/before.png" null: 2>/dev/null; then
        return 0
    fi
    mv "$work/now.png" "$work/before.png"
    return 1
}
wait_for painted || { echo "the Lintoro window was never painted" >&2; exit 1; }

mkdir -p "$(dirname "$output")"
# No metadata: the same window gives the same file.
convert "$work/now.png" -strip "$output"
echo "Saved $output ($(identify -format '%wx%h' "$output"))"
