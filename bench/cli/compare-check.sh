#!/usr/bin/env bash
# check on camera files beside the pipeline people use today, and a folder on every core
# beside the same files one after another. Benchmarks only: nothing here passes or fails.
#   - one camera MOV (PCM 24-bit stereo, 48000 Hz, 25 fps LTC on channel 2, MINUTES long):
#     CPU time (user + sys) of `lintoro-cli check clip.mov` against
#     `ffmpeg -i clip.mov -map 0:a -f f32le - | ltc-reference-reader 2 2` (libltc's decoder);
#   - a folder of 8 such files: wall time of `check FOLDER` against checking them one
#     after another.
# Each figure is the median of RUNS runs; the ratios follow (below 1: check is faster).
#
#   bench/cli/compare-check.sh LINTORO_CLI [MINUTES] [RUNS] [FOLDER_MINUTES]
#
# MINUTES defaults to 60 (the one-hour file, about 1 GB), RUNS to 3, FOLDER_MINUTES (the
# length of each of the 8 folder files) to MINUTES. The reference reader is built from
# bench/cli on its own. Files go to a temporary folder under TMPDIR and are removed.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
cli=$(realpath "$1")
minutes=${2:-60}
runs=${3:-3}
folder_minutes=${4:-$minutes}

work=$(mktemp -d "${TMPDIR:-/tmp}/lintoro-check-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

cmake -S "$repo/bench/cli" -B "$work/reference" -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$work/reference" --target ltc-reference-reader >/dev/null
reader=$work/reference/ltc-reference-reader

# A camera's clip: LTC from lintoro-cli on channel 2, muxed into MOV without re-encoding.
make_clip() {
    local length=$1 out=$2
    "$cli" --quiet --fps 25 --sample-rate 48000 --bits 24 --channels 2 --ltc-channel 2 --start 10:00:00:00 \
        --duration "$(printf '%02d:%02d:00:00' $((length / 60)) $((length % 60)))" -o "$work/ltc.wav" --force >/dev/null
    ffmpeg -nostdin -loglevel error -y -i "$work/ltc.wav" -map 0:a -c:a pcm_s24le "$out"
    rm -f "$work/ltc.wav"
}

# CPU seconds (user + sys, the children included) of a shell command.
cpu_of() {
    local TIMEFORMAT='%U %S'
    { time bash -c "$1" >/dev/null 2>&1; } 2>&1 | awk '{ print $1 + $2 }'
}

wall_of() {
    local TIMEFORMAT='%R'
    { time bash -c "$1" >/dev/null 2>&1; } 2>&1
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

make_clip "$minutes" "$work/clip.mov"

ours=() theirs=()
for ((run = 0; run < runs; run++)); do
    ours+=("$(cpu_of "'$cli' check '$work/clip.mov'")")
    theirs+=("$(cpu_of "ffmpeg -nostdin -loglevel error -i '$work/clip.mov' -map 0:a -f f32le - | '$reader' 2 2")")
done

check_cpu=$(printf '%s\n' "${ours[@]}" | median)
pipeline_cpu=$(printf '%s\n' "${theirs[@]}" | median)
echo "one ${minutes}-minute MOV: check $check_cpu s CPU, ffmpeg | libltc $pipeline_cpu s CPU," \
     "ratio $(awk -v a="$check_cpu" -v b="$pipeline_cpu" 'BEGIN { printf "%.3f", a / b }')"
"$cli" check "$work/clip.mov" | head -n 1
ffmpeg -nostdin -loglevel error -i "$work/clip.mov" -map 0:a -f f32le - | "$reader" 2 2
rm -f "$work/clip.mov"

mkdir "$work/folder"
for i in 1 2 3 4 5 6 7 8; do
    make_clip "$folder_minutes" "$work/folder/take-$i.mov"
done

parallel=() serial=()
for ((run = 0; run < runs; run++)); do
    parallel+=("$(wall_of "'$cli' check '$work/folder'")")
    serial+=("$(wall_of "for f in '$work'/folder/*.mov; do '$cli' check \"\$f\"; done")")
done

parallel_wall=$(printf '%s\n' "${parallel[@]}" | median)
serial_wall=$(printf '%s\n' "${serial[@]}" | median)
echo "a folder of 8 ${folder_minutes}-minute MOVs on $(nproc) cores: check FOLDER $parallel_wall s," \
     "one after another $serial_wall s, ratio $(awk -v a="$parallel_wall" -v b="$serial_wall" 'BEGIN { printf "%.3f", a / b }')"
