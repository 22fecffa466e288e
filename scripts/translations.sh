#!/usr/bin/env bash
# Brings the translations (translations/*.ts) up to date with the sources: new texts of the
# windows, and of the libraries where marked for the windows, are added untranslated; existing
# translations are kept; texts no longer in the sources are marked vanished.
# Usage: scripts/translations.sh [FILE.ts...]   (then translate the new entries, e.g. with linguist)
# Named files are brought up to date instead of translations/*.ts (the suite checks a copy so).
set -euo pipefail
catalogues=()
for ts in "$@"; do
    catalogues+=("$(realpath -m "$ts")")
done
cd "$(dirname "$0")/.."
lupdate=$(command -v lupdate || echo /usr/lib/qt5/bin/lupdate)
[ -x "$lupdate" ] || { echo "lupdate is missing: install qttools5-dev-tools (scripts/setup.sh)" >&2; exit 1; }
[ ${#catalogues[@]} -gt 0 ] || catalogues=(translations/*.ts)
# What the windows show: their own sources and forms, and the libraries' texts they show.
sources=(app station demo widgets configuration firmware production system)
for ts in "${catalogues[@]}"; do
    "$lupdate" -locations relative "${sources[@]}" -ts "$ts"
done
# The .qm files are made from these by the build (lrelease).
