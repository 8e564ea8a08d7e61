#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh default
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "VornLarkmeter needs a display, and this session has none (DISPLAY and WAYLAND_DISPLAY are unset)." >&2
    echo "Start it in a graphical session, or in a virtual X server:  xvfb-run -a bash scripts/run.sh" >&2
    exit 1
fi
exec ./build/app/vornlarkmeter
