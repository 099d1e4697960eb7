#!/usr/bin/env bash
# Configures (once) and builds the project in ./build: every target, or only the ones named.
#   scripts/build.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build/build.ninja ]; then
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
start=$(date +%s)
cmake --build build -j "$(nproc)" "${targets[@]}"
echo "build: $(( $(date +%s) - start )) s wall"
