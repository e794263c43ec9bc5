#!/usr/bin/env bash
# Takes docs/read-input.png: Timecode > Read Input..., reading lintoro-cli play's time of day
# on a private JACK server (the dummy backend), on a private X server.
#   scripts/screenshot-read-input.sh          builds the app in ./build if needed
#   BUILD_DIR=other scripts/screenshot-read-input.sh
# Needs: Xvfb, xdotool, ImageMagick, jackd2 (scripts/install-deps.sh --test).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build}"
output="$repo/docs/read-input.png"

[[ -f "$build_dir/CMakeCache.txt" ]] || cmake -S "$repo" -B "$build_dir" -G Ninja
cmake --build "$build_dir" --target Lintoro lintoro-cli

work="$(mktemp -d)"
pids=()
cleanup()
{
    for (( i = ${#pids[@]} - 1; i >= 0; i-- )); do kill "${pids[i]}" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wait_for()
{
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}

export JACK_DEFAULT_SERVER="lintoro-shot-$$"
jackd -n "$JACK_DEFAULT_SERVER" -d dummy -r 48000 -p 1024 >"$work/jackd.log" 2>&1 &
pids+=($!)
wait_for jack_lsp >/dev/null 2>&1 || { cat "$work/jackd.log" >&2; exit 1; }

Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for grep -q '[0-9]' "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
unset XAUTHORITY

mkdir -p "$work/home/Documents"
HOME="$work/home" "$build_dir/bin/lintoro" >"$work/app.log" 2>&1 &
pids+=($!)
find_main() { main="$(xdotool search --onlyvisible --name '^Lintoro$' 2>/dev/null | head -n 1)"; [[ -n "$main" ]]; }
wait_for find_main || { echo "the Lintoro window did not show" >&2; exit 1; }
xdotool key --window "$main" ctrl+r

"$build_dir/bin/lintoro-cli" play --fps 25 --level -12 --start now >"$work/play.log" 2>&1 &
pids+=($!)
sleep 2    # play settles on the clock before the window hears it
wait_for jack_connect lintoro-cli:out_1 lintoro-read:in_1 2>/dev/null || { cat "$work/play.log" >&2; exit 1; }

find_read() { window="$(xdotool search --onlyvisible --name '^Read Input: ' 2>/dev/null | head -n 1)"; [[ -n "$window" ]]; }
wait_for find_read || { echo "the Read Input window showed no label" >&2; exit 1; }
sleep 12   # the rate and the drift settle

import -window "$window" "$work/now.png"
mkdir -p "$(dirname "$output")"
convert "$work/now.png" -strip "$output"
echo "Saved $output ($(identify -format '%wx%h' "$output"))"
