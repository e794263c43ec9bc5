#!/usr/bin/env bash
# Drift against the system clock over SECONDS (default 30) on a JACK dummy server of the
# measurement's own: a plain libltc time-of-day generator, then lintoro-cli play, both at
# 25 fps, measured the same way (lintoro_drift_measure).
#   measure-drift.sh BUILD_DIR [SECONDS]
set -euo pipefail

build=$1 seconds=${2:-30}
measure="$build/bench/live/lintoro_drift_measure"
generator="$build/bench/live/ltc-plain-generator"
cli="$(find "$build" -name lintoro-cli -type f -perm -u+x | head -n 1)"

for tool in "$measure" "$generator" "$cli"; do
    [[ -x "$tool" ]] || { echo "not built: $tool" >&2; exit 1; }
done

"$measure" ltc-plain:out_1 "$seconds" "$generator" 2> /dev/null
"$measure" lintoro-cli:out_1 "$seconds" "$cli" play --fps 25 --start now --utc --quiet 2> /dev/null
