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
# The processor time of the build's processes (user + system), which is what a busy or small machine pays.
# "times" must run in this shell: in a command substitution it would report the subshell's own children.
times_file=$(mktemp)
times > "$times_file"
cpu=$(tail -n 1 "$times_file" | awk '{ split($1, u, "m"); split($2, s, "m"); print int(u[1] * 60 + u[2] + s[1] * 60 + s[2]) }')
rm -f "$times_file"
echo "build: $(( $(date +%s) - start )) s wall, ${cpu} s CPU (user + system)"
