#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build, run and test the program.
# Real package names only: dpkg-query never reports a name that is merely provided
# by another package, and a missing one would make every run call apt-get again.
set -euo pipefail

PACKAGES=(
    build-essential cmake pkg-config
    qt6-base-dev qt6-charts-dev libqt6opengl6-dev libgl-dev
    # Draws the window's SVG icon.
    libqt6svg6
    libssl-dev openssl ca-certificates
    xvfb xauth x11-utils xdotool libxcb1-dev curl
    # Qt HTTP Server's CMake files need Qt WebSockets', which its package does not pull in.
    qt6-httpserver-dev qt6-websockets-dev prometheus
    # The fuzz targets: clang, its libFuzzer and sanitizer runtimes, llvm-symbolizer for their reports.
    clang libclang-rt-14-dev llvm-14
)

missing=()
for package in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then
    SUDO="sudo"
fi
echo "Installing: ${missing[*]}"
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
