#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when they are missing.
# Usage: scripts/setup.sh [extra-package...]
set -euo pipefail

packages=(cmake make g++ pkg-config qtbase5-dev libqt5serialport5-dev qtmultimedia5-dev libqt5svg5 qttools5-dev-tools
    qttools5-dev help2man libqt5sql5-sqlite libqt5sql5-psql postgresql "$@")

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -eq 0 ]; then
    as_root=()
elif command -v sudo >/dev/null 2>&1; then
    as_root=(sudo)
else
    echo "Missing packages. Install them as root with:" >&2
    echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
    exit 1
fi

echo "Installing: ${missing[*]}"
# TQN_APT_UPDATED=1: the package lists were updated just now (CI updates them once for all steps).
[ "${TQN_APT_UPDATED:-}" = 1 ] || "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 update -qq
"${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq "${missing[@]}"
