#!/usr/bin/env bash
# Installs what is missing, then builds and tests in three configurations:
#   build/cli-only  lintoro-cli alone, without the GUI half of JUCE: proves the boundary
#   build/asan      the project's own code with AddressSanitizer and UndefinedBehaviorSanitizer:
#                   every test of the code alone (engine, live, app, command line). JUCE is not
#                   instrumented and is built as in build/test, so the compiler cache compiles
#                   it once for all three.
#   build/test      Release with warnings as errors: the app, the tool and the benchmarks, and
#                   the tests of the real parts, which run once and here: on real JACK servers
#                   and ALSA PCMs (their timing gains nothing from sanitizers), the real window,
#                   and the package's checks.
# Every test runs once, in the configuration that suits it; both build with warnings as errors.
# Each target's sources compile a few at a time, as one unit: JUCE's headers are then parsed
# once per group, not once per source (cmake/UnityBuild.cmake).
# Release is built first, and its real-time tests run while the sanitizer build compiles (below).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --test

export CCACHE_BASEDIR="$PWD"
# Builds with -g make ccache key on the build folder: a fresh clone would compile them again.
# The folder only matters to a debugger, not to these tests.
export CCACHE_NOHASHDIR=true
started=$SECONDS

step() { echo "== $* ($(( SECONDS - started )) s)"; }

configure() {
    local dir=$1; shift
    cmake -S . -B "$dir" -G Ninja -DLINTORO_WARNINGS_AS_ERRORS=ON -DLINTORO_UNITY_BUILD=ON "$@" > /dev/null
}

step "lintoro-cli alone, without the GUI half"
configure build/cli-only -DCMAKE_BUILD_TYPE=Release \
    -DLINTORO_BUILD_APP=OFF -DLINTORO_BUILD_TESTS=OFF -DLINTORO_BUILD_BENCHMARKS=OFF
cmake --build build/cli-only --target lintoro-cli

step "Release: building the app, the tool, the benchmarks and the real parts' tests"
configure build/test -DCMAKE_BUILD_TYPE=Release -DLINTORO_BUILD_UNIT_TESTS=OFF
cmake --build build/test
# The build's files reach the disk before the timed tests start, not during them.
sync

failed=()

# Two kinds of tests run first, with nothing busy beside them. Those that measure play against
# the system clock to half a millisecond (on a busy machine one frame was 0.76 ms off:
# real-time priority is not enough) mostly sleep, so they run side by side, each on a server
# of its own. Then those on ALSA PCMs, one at a time: JUCE's ALSA thread has ordinary
# priority, and even the other tests' start-up beside it delayed it past the PCM's buffer.
step "Tests against the clock, side by side, then on ALSA PCMs, alone"
( cd build/test/realtime-tests && ctest -L timed --output-on-failure --timeout 900 -j4 ) || failed+=("the clock tests")
( cd build/test/realtime-tests && ctest -L alsa --output-on-failure --timeout 900 ) || failed+=("the ALSA tests")

# The other tests on JACK servers mostly wait on their servers' clocks, in threads of
# real-time priority, and what they check (labels, locks, dropouts) holds on a busy machine:
# they run in the background while the sanitizer build compiles and its tests run, and their
# report follows at the end. Beside the sanitizer tests and the window's, one that counts the
# frames read on time once saw too few: a failing one runs once more, both runs in the log.
step "Tests on JACK servers, in the background (build/test/realtime-tests.log)"
realtime_log=build/test/realtime-tests.log
( cd build/test/realtime-tests && exec setsid ctest -L realtime --output-on-failure --timeout 900 -j3 --repeat until-pass:2 ) > "$realtime_log" 2>&1 &
realtime=$!

# The window's tests mostly wait on their X servers and the app, so they too run while the
# sanitizer build compiles and its tests run. On a busy machine a click on "Generate WAV"
# now and then opens no save dialog, not yet understood: each failing test runs once more,
# both runs show in the log, and the failed run's screenshots, process tree and zenity.log are kept.
step "Tests of the real window and the package, in the background (build/test/window-tests.log)"
window_log=build/test/window-tests.log
( cd build/test && exec setsid xvfb-run -a -n 190 -s "-screen 0 1280x1024x24" \
      ctest -LE "realtime|alsa|timed" --output-on-failure --timeout 900 -j2 --repeat until-pass:2 ) > "$window_log" 2>&1 &
window=$!
trap 'kill -TERM -- -"$realtime" -"$window" 2> /dev/null || true' EXIT

step "Sanitizers: building"
configure build/asan -DCMAKE_BUILD_TYPE=Release -DLINTORO_SANITIZE=ON -DLINTORO_BUILD_BENCHMARKS=OFF \
    -DLINTORO_BUILD_REAL_PART_TESTS=OFF -DLINTORO_SHARD_UNIT_TESTS=ON
# A build that fails here still lets the real-time tests in the background end and report.
asan_built=true
cmake --build build/asan || { asan_built=false; failed+=("the sanitizer build"); }

if $asan_built; then
    step "Tests of the code alone, under the sanitizers"
    (
        cd build/asan
        # strict_init_order: a static object made from another source's object fails at once,
        # whichever source the linker happens to put first.
        export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1:strict_init_order=1
        export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
        xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure --timeout 900 -j2
    ) || failed+=("the sanitizers' tests")
fi

step "Waiting for the window's and the package's tests"
wait "$window" || failed+=("the window's and the package's tests")
cat "$window_log"

step "Waiting for the tests on JACK servers"
wait "$realtime" || failed+=("the tests on JACK servers")
trap - EXIT
cat "$realtime_log"

if (( ${#failed[@]} > 0 )); then
    step "failed: $(printf '%s; ' "${failed[@]}")"
    exit 1
fi

step "done"
