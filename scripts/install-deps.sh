#!/usr/bin/env bash
# Installs every Debian package the project builds, tests and runs with.
# Does nothing when all of them are present; refreshes the package lists only
# when something has to be installed.
set -euo pipefail

packages=(
    build-essential cmake ninja-build ccache pkg-config git python3
    qt6-base-dev qt6-base-dev-tools qt6-tools-dev qt6-tools-dev-tools qt6-l10n-tools qt6-translations-l10n
    qt6-svg-dev qt6-webengine-dev qt6-multimedia-dev qt6-qpa-plugins qt6-image-formats-plugins
    libqt6sql6-sqlite libqt6opengl6-dev libgl-dev libgl1-mesa-dri
    qcoro-qt6-dev libmpv-dev nlohmann-json3-dev qtkeychain-qt6-dev libzxing-dev
    libcpp-httplib-dev libssl-dev zlib1g-dev libbrotli-dev
    xvfb xauth fonts-noto-cjk fonts-noto-color-emoji curl
    dbus gnome-keyring playerctl
)

# One dpkg-query for the whole list: one call per package cost seconds on every run. A name dpkg
# has never heard of is left out of its answer (and makes it exit non-zero), so it counts as missing.
declare -A installed=()
while read -r name status; do
    if [ "$status" = "install ok installed" ]; then installed[$name]=1; fi
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)

missing=()
for p in "${packages[@]}"; do
    if [ -z "${installed[$p]:-}" ]; then missing+=("$p"); fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update -qq
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
