#!/usr/bin/env bash
# Installs what is missing, builds everything (app, command-line tool, tests, benchmarks)
# and runs every test under a virtual display.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

export CCACHE_BASEDIR="$PWD"
cmake -S . -B build/test -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
cmake --build build/test

cd build/test
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 900 -j2
