#!/usr/bin/env bash
# Installs what is missing, builds the app and the sample server, starts the server on
# 127.0.0.1 and opens the app against it. The app's window needs a display; without one, run:
# xvfb-run -a ./run.sh
set -euo pipefail
cd "$(dirname "$0")"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
    echo "No display found. Run the app under a virtual display instead:  xvfb-run -a ./run.sh" >&2
    exit 2
fi
./scripts/install-deps.sh
# Only what a run needs: the host, the app library it loads, and the sample server.
./scripts/build.sh qy_host App qy_sample_server

bin=build/bin
port=$(sed -n 's/^QY_SAMPLE_SERVER_PORT:STRING=//p' build/CMakeCache.txt)
server_log=$(mktemp)
server=""
app=""
stop_all() {
    # The app first, and the server only once the app has ended: on SIGTERM the app still ends a livestream's
    # listening session with the server (within 2 s).
    if [ -n "$app" ]; then
        kill "$app" 2>/dev/null || true
        wait "$app" 2>/dev/null || true
    fi
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
    wait 2>/dev/null || true
    rm -f "$server_log"
}
trap stop_all EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

# QY_CDN_FAULT=refuse|hang|404|cut makes the first CDN candidate of episode audio and video fail, to watch playback move on.
server_args=(--port "$port")
if [ -n "${QY_CDN_FAULT:-}" ]; then
    server_args+=(--cdn-fault "$QY_CDN_FAULT")
fi
"$bin/qy_sample_server" "${server_args[@]}" >"$server_log" 2>&1 &
server=$!
# Ready only once our own server says it listens: a busy port (another run, any other program)
# makes it exit instead, and the app must never talk to whoever holds the port.
for _ in $(seq 1 100); do
    if grep -q "sample server listening on" "$server_log"; then break; fi
    if ! kill -0 "$server" 2>/dev/null; then
        cat "$server_log" >&2
        echo "The sample server could not start on 127.0.0.1:$port; stop whatever holds that port, or reconfigure with cmake -S . -B build -DQY_SAMPLE_SERVER_PORT=<port>." >&2
        exit 1
    fi
    sleep 0.1
done
if ! grep -q "sample server listening on" "$server_log"; then
    echo "The sample server did not report that it listens on 127.0.0.1:$port." >&2
    exit 1
fi

# The server's own lines (requests it logs, probe reports) follow in this terminal while it runs.
tail -n +1 -f --pid="$server" "$server_log" | sed -u 's/^/[sample server] /' &

# The article viewer's web engine cannot start its sandbox as root (containers, CI); only then is it turned off.
if [ "$(id -u)" = 0 ]; then
    export QTWEBENGINE_DISABLE_SANDBOX=1
fi

# The app runs in the background so that a signal to this script reaches the trap at once and
# ends the app as well as the server.
"$bin/青屿听坊" "$@" &
app=$!
set +e
wait "$app"
status=$?
set -e
app=""
exit "$status"
