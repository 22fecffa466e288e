#!/usr/bin/env bash
# Builds the source package (.dsc and .tar.xz, format 3.0 (native)) and from it the Debian
# packages tqnctl and tqn-configurator with dpkg-buildpackage, installing what the build
# needs first; one .changes lists them all. The build runs in a copy of this checkout below
# OUTDIR (default build-package/), so the checkout stays clean and a second build can be made
# elsewhere; the test suite runs as the packages are built (--nocheck leaves it out). The
# packages' paths are the last lines printed.
# Usage: scripts/package.sh [--nocheck] [OUTDIR]
set -euo pipefail
cd "$(dirname "$0")/.."

nocheck=
if [ "${1:-}" = "--nocheck" ]; then
    nocheck=nocheck
    shift
fi
out=$(mkdir -p "${1:-build-package}" && cd "${1:-build-package}" && pwd)

bash scripts/setup.sh dpkg-dev debhelper appstream
version=$(dpkg-parsechangelog -S Version)
source_name=$(dpkg-parsechangelog -S Source)
tree="$out/$source_name-$version"
rm -rf "$tree" "$out"/*.deb "$out"/*.ddeb "$out"/*.changes "$out"/*.buildinfo "$out"/*.dsc "$out"/*.tar.*
mkdir -p "$tree"
# What git knows (tracked and new, not ignored) is the source; build folders are not.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard | while IFS= read -r -d '' file; do
        [ -e "$file" ] && printf '%s\0' "$file"
    done | tar --null -T - -cf - | tar -xf - -C "$tree"
else
    tar --exclude='./build*' -cf - . | tar -xf - -C "$tree"
fi

jobs=$(nproc)
[ "$jobs" -le 6 ] || jobs=6
(
    cd "$tree"
    DEB_BUILD_OPTIONS="parallel=$jobs ${nocheck} ${DEB_BUILD_OPTIONS:-}" \
        dpkg-buildpackage -us -uc -F ${nocheck:+-Pnocheck}
)
ls "$out"/*.deb
