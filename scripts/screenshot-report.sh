#!/usr/bin/env bash
# Takes docs/report.png: the report window of File > Check Recordings, opened as a file
# manager opens files (lintoro FILE...), on takes made here with lintoro-cli and ffmpeg.
#   scripts/screenshot-report.sh          builds the app in ./build if needed
#   BUILD_DIR=other scripts/screenshot-report.sh
# Needs: Xvfb, xdotool, ImageMagick, ffmpeg (scripts/install-deps.sh --test).
set -euo pipefail

repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$repo/build}"
output="$repo/docs/report.png"

[[ -f "$build_dir/CMakeCache.txt" ]] || cmake -S "$repo" -B "$build_dir" -G Ninja
cmake --build "$build_dir" --target Lintoro lintoro-cli
app="$build_dir/bin/lintoro"
cli="$build_dir/bin/lintoro-cli"

work="$(mktemp -d)"
pids=()
cleanup()
{
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

wait_for()
{
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}

# A day's card: a camera clip whose container agrees with its LTC, one whose container is an
# hour off, a sound take, a take with a jump in its labels, and a file that is no recording.
mkdir -p "$work/card" "$work/home/Documents"
cd "$work/card"
ltc() { "$cli" --quiet --fps "$1" --sample-rate 48000 --bits 24 --start "$2" --duration "$3" -o "$4"; }
clip()
{
    ffmpeg -nostdin -loglevel error -y -f lavfi -i "color=size=64x64:rate=$1" -i "$2" -map 0:v -map 1:a -shortest \
        -c:v mpeg4 -c:a pcm_s24le -timecode "$3" "$4"
}
ltc 25 14:30:00:00 00:00:04:00 "$work/a.wav"; clip 25 "$work/a.wav" 14:30:00:00 A001C003.mov
ltc 24 15:02:10:00 00:00:04:00 "$work/b.wav"; clip 24 "$work/b.wav" 16:02:10:00 A001C004.mov
ltc 25 14:29:58:00 00:00:06:00 S012T02.wav
ltc 25 14:41:00:00 00:00:02:00 "$work/c1.wav"; ltc 25 14:41:30:00 00:00:02:00 "$work/c2.wav"
sox "$work/c1.wav" "$work/c2.wav" S012T03.wav
echo "scene 12: 3 takes" > notes.txt

Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
wait_for grep -q '[0-9]' "$work/display" || { cat "$work/xvfb.log" >&2; exit 1; }
export DISPLAY=":$(tr -dc '0-9' <"$work/display")"
unset XAUTHORITY

HOME="$work/home" "$app" A001C003.mov A001C004.mov S012T02.wav S012T03.wav notes.txt >"$work/app.log" 2>&1 &
pids+=($!)

find_window() { window="$(xdotool search --onlyvisible --name '^Check Recordings$' 2>/dev/null | head -n 1)"; [[ -n "$window" ]]; }
wait_for find_window || { echo "the report window did not show" >&2; exit 1; }

painted()
{
    import -window "$window" "$work/now.png" 2>/dev/null || return 1
    if [[ -f "$work/before.png" ]] && compare -metric AE "$work/now.png" "$work/before.png" null: 2>/dev/null; then
        return 0
    fi
    mv "$work/now.png" "$work/before.png"
    sleep 0.5
    return 1
}
wait_for painted || { echo "the report window was never painted" >&2; exit 1; }

mkdir -p "$(dirname "$output")"
convert "$work/now.png" -strip "$output"
echo "Saved $output ($(identify -format '%wx%h' "$output"))"
