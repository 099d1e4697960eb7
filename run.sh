#!/usr/bin/env bash
# Installs what is missing, builds, starts the sample server on 127.0.0.1 and opens the app
# against it. The app's window needs a display; without one, run: xvfb-run -a ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
    echo "No display found. Run the app under a virtual display instead:  xvfb-run -a ./run.sh" >&2
    exit 2
fi
./scripts/install-deps.sh
./scripts/build.sh

bin=build/bin
port=$(sed -n 's/^QY_SAMPLE_SERVER_PORT:STRING=//p' build/CMakeCache.txt)
"$bin/qy_sample_server" --port "$port" &
server=$!
trap 'kill "$server" 2>/dev/null; wait "$server" 2>/dev/null || true' EXIT
# Give the server a moment to bind; it exits at once if the port is taken.
for _ in $(seq 1 50); do
    if ! kill -0 "$server" 2>/dev/null; then
        echo "the sample server did not start" >&2
        exit 1
    fi
    if (exec 3<>/dev/tcp/127.0.0.1/$port) 2>/dev/null; then break; fi
    sleep 0.1
done
"$bin/青屿听坊" "$@"
