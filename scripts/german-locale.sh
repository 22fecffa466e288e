#!/usr/bin/env bash
# Makes the locale de_DE.UTF-8 when the system lacks it, for the German window under
# scripts/test.sh --german and scripts/screenshots.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
locale -a | grep -qx 'de_DE.utf8' && exit 0
as_root=()
[ "$(id -u)" -eq 0 ] || as_root=(sudo)
bash scripts/setup.sh locales
"${as_root[@]}" sed -i 's/^# *de_DE.UTF-8/de_DE.UTF-8/' /etc/locale.gen
"${as_root[@]}" locale-gen >/dev/null
