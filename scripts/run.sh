#!/usr/bin/env bash
# Installs what is missing, builds the app and lintoro-cli in Release and starts the app.
# `cmake --install build/app` then installs both, with everything around them.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh

export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/app -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DLINTORO_BUILD_TESTS=OFF -DLINTORO_BUILD_BENCHMARKS=OFF > /dev/null
cmake --build build/app

if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
    echo "Built build/app/bin/lintoro, but there is no display to show it on." >&2
    exit 1
fi

exec build/app/bin/lintoro
