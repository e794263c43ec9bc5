#!/usr/bin/env bash
# lintoro-cli's speed beside two references, all on the same one-hour job: 30 fps,
# 48000 Hz, 16-bit, 108000 labels, about 345.6 MB.
#   - libltc: a generator on libltc's encoder (ltc_reference_generator.cpp), square wave;
#   - dd: the same number of bytes written from memory into a new file (zeros, 1 MiB
#     blocks): about the least any program writing that much can take;
#   - cp: a plain copy of a file of the same size (lintoro-cli's output);
#   - cat: the same copy pushed through read() and write(), for context: cp lets the
#     kernel copy (copy_file_range), which no generator writing its samples can do.
# For each it prints the CPU time (user + sys) and the wall time, as the median of RUNS
# interleaved runs, then the ratios. Benchmarks only: nothing here passes or fails.
#
#   bench/cli/compare-speed.sh [BUILD_DIR] [RUNS]
#
# BUILD_DIR: a build folder of this project (default: build-speed in the repository);
# it is configured if it has no cache yet, and lintoro-cli is built in it. The reference
# generator is built in BUILD_DIR/ltc-reference. RUNS defaults to 5. The files go to a
# temporary folder under TMPDIR (default /tmp) and are removed at the end.
set -euo pipefail

repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=$(realpath -m "${1:-$repo/build-speed}")
runs=${2:-5}

generator=()
command -v ninja >/dev/null && generator=(-G Ninja)

build_programs() {
    if [[ ! -f $build/CMakeCache.txt ]]; then
        cmake -S "$repo" -B "$build" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release \
              -DLINTORO_BUILD_TESTS=OFF -DLINTORO_BUILD_BENCHMARKS=OFF >/dev/null
    fi
    cmake --build "$build" --target lintoro-cli >/dev/null

    if [[ ! -f $build/ltc-reference/CMakeCache.txt ]]; then
        cmake -S "$repo/bench/cli" -B "$build/ltc-reference" "${generator[@]}" -DCMAKE_BUILD_TYPE=Release >/dev/null
    fi
    cmake --build "$build/ltc-reference" >/dev/null
}

# One timed run: prints "user sys wall" in seconds. Dirty pages of the run before are
# written out first, so no run pays for another's writeback.
time_once() {
    sync
    local TIMEFORMAT='%U %S %R' timing
    timing=$( { time "$@" >/dev/null 2>&1; } 2>&1 )
    echo "$timing"
}

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Reads "user sys wall" lines; prints the medians of user, sys, user + sys and wall.
summarise() {
    local lines
    lines=$(cat)
    echo "$(awk '{ print $1 }' <<<"$lines" | median) $(awk '{ print $2 }' <<<"$lines" | median)" \
         "$(awk '{ print $1 + $2 }' <<<"$lines" | median) $(awk '{ print $3 }' <<<"$lines" | median)"
}

build_programs
cli="$build/bin/lintoro-cli"
reference=$build/ltc-reference/ltc-reference-generator
[[ -x $cli && -x $reference ]] || { echo "could not build lintoro-cli and the reference generator" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lintoro-speed.XXXXXX")
trap 'rm -rf "$work"' EXIT

declare -A timings=([cli]="" [libltc]="" [dd]="" [cp]="" [cat]="")

for ((run = 1; run <= runs; ++run)); do
    rm -f "$work"/*.wav
    timings[cli]+=$(time_once "$cli" --fps 30 --sample-rate 48000 --bits 16 --duration 01:00:00:00 \
                                     --quiet -o "$work/lintoro.wav")$'\n'
    timings[libltc]+=$(time_once "$reference" "$work/libltc.wav" 30 48000 3600)$'\n'
    timings[dd]+=$(time_once dd if=/dev/zero of="$work/zeros.wav" bs=1M iflag=count_bytes \
                                count="$(stat -c %s "$work/lintoro.wav")")$'\n'
    timings[cp]+=$(time_once cp "$work/lintoro.wav" "$work/copy.wav")$'\n'
    timings[cat]+=$(time_once sh -c 'cat "$0" > "$1"' "$work/lintoro.wav" "$work/cat.wav")$'\n'
done

read -r cli_user cli_sys cli_cpu cli_wall <<<"$(summarise <<<"${timings[cli]%$'\n'}")"
read -r ref_user ref_sys ref_cpu ref_wall <<<"$(summarise <<<"${timings[libltc]%$'\n'}")"
read -r dd_user dd_sys dd_cpu dd_wall <<<"$(summarise <<<"${timings[dd]%$'\n'}")"
read -r cp_user cp_sys cp_cpu cp_wall <<<"$(summarise <<<"${timings[cp]%$'\n'}")"
read -r cat_user cat_sys cat_cpu cat_wall <<<"$(summarise <<<"${timings[cat]%$'\n'}")"

echo "Job: 01:00:00:00 at 30 fps, 48000 Hz, 16-bit mono (108000 frames)"
echo "Files: lintoro-cli $(stat -c %s "$work/lintoro.wav") bytes, libltc $(stat -c %s "$work/libltc.wav") bytes"
echo "Machine: $(nproc) cores, load $(cut -d ' ' -f 1-3 /proc/loadavg), $(df -T "$work" | awk 'NR == 2 { print $2 }') file system"
echo
printf 'Median of %d runs, seconds   %8s %8s %10s %8s\n' "$runs" user sys "CPU(u+s)" wall
printf '  %-26s %8.3f %8.3f %10.3f %8.3f\n' "lintoro-cli" "$cli_user" "$cli_sys" "$cli_cpu" "$cli_wall"
printf '  %-26s %8.3f %8.3f %10.3f %8.3f\n' "libltc generator" "$ref_user" "$ref_sys" "$ref_cpu" "$ref_wall"
printf '  %-26s %8.3f %8.3f %10.3f %8.3f\n' "dd from memory, same size" "$dd_user" "$dd_sys" "$dd_cpu" "$dd_wall"
printf '  %-26s %8.3f %8.3f %10.3f %8.3f\n' "cp, same size" "$cp_user" "$cp_sys" "$cp_cpu" "$cp_wall"
printf '  %-26s %8.3f %8.3f %10.3f %8.3f\n' "cat (read+write), same size" "$cat_user" "$cat_sys" "$cat_cpu" "$cat_wall"
echo
awk -v cc="$cli_cpu" -v rc="$ref_cpu" -v cw="$cli_wall" -v dw="$dd_wall" -v pw="$cp_wall" -v kw="$cat_wall" 'BEGIN {
    printf "Ratios\n"
    printf "  lintoro-cli CPU  / libltc CPU  %6.2f   (target: at most 0.3)\n", cc / rc
    printf "  lintoro-cli wall / dd wall     %6.2f   (target: at most 1.25)\n", cw / dw
    printf "  lintoro-cli wall / cp wall     %6.2f   (target: at most 1.3)\n", cw / pw
    printf "  lintoro-cli wall / cat wall    %6.2f\n", cw / kw
}'
