#!/usr/bin/env bash
# Installs the Debian packages the project needs, and only those that are missing.
#   scripts/install-deps.sh             what building and running the app needs
#   scripts/install-deps.sh --package   that, plus what making and checking the .deb needs
#   scripts/install-deps.sh --test      that, plus what the tests and benchmarks need
set -euo pipefail

build_packages=(
    build-essential cmake ninja-build pkg-config ccache
    juce-modules-source libpng-dev libjpeg-dev zlib1g-dev libfreetype-dev
    libx11-dev libxcb1-dev libxext-dev libxinerama-dev libxrandr-dev libxcursor-dev libasound2-dev
    help2man libltc-dev libjack-jackd2-dev
    libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
)
run_packages=(zenity)
package_packages=(dpkg-dev file lintian)
test_packages=(
    googletest libgtest-dev libbenchmark-dev libltc-dev sox ffmpeg jackd2 libasound2-plugins
    xvfb xauth xdotool x11-utils imagemagick openbox wmctrl
    desktop-file-utils appstream man-db bash-completion
)

wanted=("${build_packages[@]}" "${run_packages[@]}")
case "${1:-}" in
    --package) wanted+=("${package_packages[@]}") ;;
    --test) wanted+=("${package_packages[@]}" "${test_packages[@]}") ;;
esac

missing=()
for package in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done

if (( ${#missing[@]} == 0 )); then
    exit 0
fi

echo "Installing: ${missing[*]}"
sudo_cmd=()
(( EUID != 0 )) && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
