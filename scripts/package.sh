#!/usr/bin/env bash
# Builds the Debian package tqn-configurator_VERSION-1_ARCH.deb into build-package/ from
# this checkout, installing what the build needs first. Its path is the last line printed.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh dpkg-dev file help2man gzip
build=build-package
# Debian's hardening flags (stack protector, fortified calls, read-only relocations bound at start).
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
ldflags="$(dpkg-buildflags --get LDFLAGS)"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTQN_BUILD_TESTS=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" >/dev/null
cmake --build "$build" -j "$(nproc)"
rm -f "$build"/tqn-configurator_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/tqn-configurator_*.deb
