#!/usr/bin/env bash
# Makes dist/lintoro_<version>_<arch>.deb: installs what is missing, builds the app and
# lintoro-cli in Release in build/package with Debian's hardening flags (as a Debian
# package build would), packs them with CPack and checks the package with lintian.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh --package

export CCACHE_BASEDIR="$PWD"
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cppflags="$(dpkg-buildflags --get CPPFLAGS)"

cmake -S . -B build/package -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DLINTORO_BUILD_TESTS=OFF -DLINTORO_BUILD_BENCHMARKS=OFF \
      -DCMAKE_C_FLAGS="$cppflags $(dpkg-buildflags --get CFLAGS)" \
      -DCMAKE_CXX_FLAGS="$cppflags $(dpkg-buildflags --get CXXFLAGS)" \
      -DCMAKE_EXE_LINKER_FLAGS="$(dpkg-buildflags --get LDFLAGS)" > /dev/null
cmake --build build/package

rm -rf build/package/cpack
cpack --config build/package/CPackConfig.cmake -B build/package/cpack
mkdir -p dist
deb="$(find build/package/cpack -maxdepth 1 -name 'lintoro_*.deb')"
cp "$deb" dist/
deb="dist/$(basename "$deb")"

echo "lintian:"
lintian --fail-on error --display-info "$deb"
echo "Made $deb"
