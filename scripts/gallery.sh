#!/usr/bin/env bash
# Renders every location of the route table at a wide window size and at the narrowest the window allows into
# one folder, with an index.html that shows the pictures beside each location and the page the app printed for it.
#   scripts/gallery.sh [OUT_DIR]            (default build/gallery)
# QY_BUILD_DIR: the build whose bin/ holds qy_screenshot and qy_sample_server (default ./build).
# QY_GALLERY_PORT: the first port tried for the sample server (default 19600); QY_GALLERY_JOBS: shots at once
# (default 4); QY_GALLERY_WAIT_MS: the wait before each grab (default 4000; a line's own --wait-ms wins).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${QY_BUILD_DIR:-$root/build}
out=${1:-$root/build/gallery}
jobs=${QY_GALLERY_JOBS:-4}
wait_ms=${QY_GALLERY_WAIT_MS:-4000}
sizes=(1280x800 360x800)
shot_tool=$build/bin/qy_screenshot
server_tool=$build/bin/qy_sample_server
for tool in "$shot_tool" "$server_tool"; do
    if [ ! -x "$tool" ]; then
        echo "gallery: $tool is missing; build it (./scripts/build.sh qy_screenshot qy_sample_server) or set QY_BUILD_DIR" >&2
        exit 2
    fi
done

# One location a line: route | arguments (a JSON object, or -) | flags of qy_screenshot; # starts a comment line.
# @BASE@ in the arguments stands for the sample server's address. Ids are those of the sample catalogue.
read -r -d '' table <<'EOF'
# The home loads the most pictures, while the first shots start together.
/ | - | --wait-ms 6000
/ | - | --signed-in --wait-ms 6000
/ | - | --signed-in --click homeBottomTab1
/ | - | --click homeBottomTab3
/?tab=me | - | --signed-in
/home/me | - | --signed-in
/podcast/feedback | - | --signed-in --feedback-podcast 1
/podcast/90dca500-0000-4000-8000-000000000101 | - | --signed-in
/episode/article_viewer | - | --signed-in --episode 1010
/episode/e0150de0-0000-4000-8000-000000001001 | - | --signed-in
/album/a1b00000-0000-4000-8000-000000000201 | - | --signed-in
/search/result?q=7a700000-0000-4000-8000-000000000001 | - | --signed-in
/play/audio | - | --signed-in --play 1004
/play/video | - | --signed-in --episode 1009
/login/main | - |
/login/register | - |
/login/findPwd | {"displayId":"listener"} |
/login/editPwd | - | --signed-in
/login/favoriteTags | - | --signed-in
/login/finderFirst | - |
/login/recSubProgram | - | --signed-in
/home/updateToday | - | --signed-in
/mine/subscription | - | --signed-in
/mine/msg | - | --signed-in
/mine/collect | - | --signed-in
/mine/recently | - | --signed-in
/mine/downloadManager | - | --signed-in --downloads
/mine/setting | - | --signed-in
/mine/service | - | --signed-in
/mine/shareApp | - | --signed-in
/mine/question | - | --signed-in
/mine/feedback | - | --signed-in
/mine/feedbackHistory | - | --signed-in
/mine/editProfile | - | --signed-in
/mine/editEmail | - | --signed-in
/mine/feedChat | {"data":"sample-feedback-chat"} | --signed-in
/mine/account-deletion | - | --signed-in
/program/details | {"CategoryId":"90dca500-0000-4000-8000-000000000102"} | --signed-in
/program/collectionRec | {"podcastId":"ca7e0000-0000-4000-8000-000000000001","podcastName":"城市生活"} | --signed-in
/program/handouts | {} | --signed-in
/collect/recDetails | {"albumId":"a1b00000-0000-4000-8000-000000000202"} | --signed-in
/program/zipCollection | {"zipTitle":"厨房合集 1","albumId":"a1b00000-0000-4000-8000-000000000300"} | --signed-in
/search/main | - | --signed-in
/search/type | - | --signed-in
/search/programCollection | {"isAlbumTab":true,"Filter":"星河"} | --signed-in
# The web page hands its address to the browser and closes itself 100 ms later: grabbed at once.
/web | {"webTitle":"关于我们","webUrl":"@BASE@/web/about.html"} | --signed-in --wait-ms 0
/scan/qr | - | --signed-in
/scan/improve_network_stability | - | --signed-in
# Pages of many covers, or one large picture, are given longer for their pictures to arrive with four shots at once.
/images/preview | {"text":"@BASE@/cdn/image/cover/podcast-101.png","id":"gallery"} | --signed-in --wait-ms 8000
/livestream/list | - | --signed-in --wait-ms 8000
# A livestream's page starts the channel and gives its place to the player page.
/livestream/11fe0000-0000-4000-8000-000000000001 | - | --signed-in --wait-ms 8000
/my-favorite-livestreams | - | --signed-in --wait-ms 8000
/channel/c4a70000-0000-4000-8000-000000000001/section/5ec70000-0000-4000-8000-000000000001 | - | --signed-in
/channel/c4a70000-0000-4000-8000-000000000001 | {"name":"晨间频道"} | --signed-in
EOF

trim() {
    local s=$1
    s=${s#"${s%%[![:space:]]*}"}
    printf '%s' "${s%"${s##*[![:space:]]}"}"
}
html() {
    local s=$1
    s=${s//&/&amp;}
    s=${s//</&lt;}
    s=${s//>/&gt;}
    printf '%s' "${s//\"/&quot;}"
}

mkdir -p "$out" || exit 2
out=$(cd "$out" && pwd)
work=$(mktemp -d)
server_pid=
cleanup() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null
        wait "$server_pid" 2>/dev/null
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# The server writes a route-code picture beside its program: a private copy keeps that out of the build.
cp "$server_tool" "$work/qy_sample_server" || exit 2
port=${QY_GALLERY_PORT:-19600}
for _ in $(seq 1 50); do
    if [ "$port" -eq 18080 ]; then
        port=$((port + 1))
        continue
    fi
    "$work/qy_sample_server" --port "$port" >"$work/server.log" 2>&1 &
    server_pid=$!
    for _ in $(seq 1 100); do
        grep -q '^sample server listening' "$work/server.log" && break
        kill -0 "$server_pid" 2>/dev/null || break
        sleep 0.1
    done
    grep -q '^sample server listening' "$work/server.log" && break
    kill "$server_pid" 2>/dev/null
    wait "$server_pid" 2>/dev/null
    server_pid=
    port=$((port + 1))
done
if [ -z "$server_pid" ]; then
    echo "gallery: the sample server did not start on any port from ${QY_GALLERY_PORT:-19600}:" >&2
    cat "$work/server.log" >&2
    exit 2
fi
base="http://127.0.0.1:$port"
echo "gallery: sample server on $base, $jobs shots at a time, into $out"

# One shot: entry number, size, route, arguments, flags. Leaves "exit-code page-name" in $work/N-SIZE.status.
shoot() {
    local n=$1 size=$2 route=$3 args=$4 flags=$5 name
    name=$(printf '%02d' "$n")-$(printf '%s' "$route" | tr -c 'A-Za-z0-9_-' '_' | sed 's/__*/_/g; s/^_//; s/_$//')
    [ "${name#*-}" = "" ] && name=${name}home
    local png="$out/$name-$size.png"
    local cmd=("$shot_tool" --port "$port" --route "$route" --size "$size"
        --wait-ms "$wait_ms" --out "$png")
    [ "$args" != "-" ] && cmd+=(--args "${args//@BASE@/$base}")
    # shellcheck disable=SC2206 # the flags are words without spaces
    cmd+=($flags)
    rm -f "$png"
    local page rc _
    # One more try for a shot that failed (a busy machine may miss the tool's start-up limit).
    for _ in 1 2; do
        page=$(timeout 90 "${cmd[@]}" 2>"$work/$n-$size.log")
        rc=$?
        [ $rc -eq 0 ] && [ ! -s "$png" ] && rc=3
        [ $rc -eq 0 ] && break
    done
    printf '%s %s %s\n' "$rc" "$name-$size.png" "${page:-?}" >"$work/$n-$size.status"
}

start=$(date +%s)
routes=() argss=() flagss=()
while IFS= read -r line; do
    case "$(trim "$line")" in "" | "#"*) continue ;; esac
    IFS='|' read -r route args flags <<<"$line"
    routes+=("$(trim "$route")")
    argss+=("$(trim "$args")")
    flagss+=("$(trim "$flags")")
done <<<"$table"

# The server is a child too: waits name the shots' ids, never wait for all.
shots=()
for i in "${!routes[@]}"; do
    for size in "${sizes[@]}"; do
        if [ ${#shots[@]} -ge "$jobs" ]; then
            wait -n "${shots[@]}"
            alive=()
            for pid in "${shots[@]}"; do kill -0 "$pid" 2>/dev/null && alive+=("$pid"); done
            shots=("${alive[@]}")
        fi
        shoot "$((i + 1))" "$size" "${routes[$i]}" "${argss[$i]}" "${flagss[$i]}" &
        shots+=($!)
    done
done
[ ${#shots[@]} -gt 0 ] && wait "${shots[@]}"

failed=()
{
    cat <<EOF
<!DOCTYPE html>
<html lang="zh"><head><meta charset="utf-8"><title>青屿听坊 gallery</title>
<style>
body { font-family: sans-serif; margin: 16px; background: #f4f4f4; }
section { background: #fff; margin: 0 0 24px; padding: 12px; border-radius: 6px; }
h2 { font-size: 16px; margin: 0 0 4px; } code { font-size: 13px; } .page { color: #2a6; }
.failed { color: #c22; } .shots { display: flex; gap: 16px; align-items: flex-start; margin-top: 8px; }
.shots img { border: 1px solid #ccc; } .wide img { width: 800px; } .narrow img { width: 262px; }
</style></head><body>
<h1>青屿听坊: every location at ${sizes[*]}</h1>
<p>$(date -u '+%Y-%m-%d %H:%M UTC'), ${#routes[@]} locations; the ids are those of the sample catalogue.</p>
EOF
    for i in "${!routes[@]}"; do
        n=$((i + 1))
        pages=() cells=()
        for size in "${sizes[@]}"; do
            read -r rc png page <"$work/$n-$size.status"
            if [ "$rc" != 0 ]; then
                failed+=("${routes[$i]} $size (exit $rc): $(tail -n 3 "$work/$n-$size.log" | tr '\n' ' ')")
                cells+=("<div class=\"failed\">$size failed (exit $rc)</div>")
            else
                cells+=("<a class=\"$([ "$size" = "${sizes[0]}" ] && echo wide || echo narrow)\" href=\"$png\"><img src=\"$png\" alt=\"$size\" title=\"$png\"></a>")
            fi
            [ "$rc" = 0 ] && [[ " ${pages[*]} " != *" $page "* ]] && pages+=("$page")
        done
        echo "<section id=\"s$n\"><h2><code>$(html "${routes[$i]}")</code> <span class=\"page\">$(html "${pages[*]}")</span></h2>"
        extra=""
        [ "${argss[$i]}" != "-" ] && extra="args <code>$(html "${argss[$i]}")</code> "
        [ -n "${flagss[$i]}" ] && extra+="flags <code>$(html "${flagss[$i]}")</code>"
        [ -n "$extra" ] && echo "<div>$extra</div>"
        echo "<div class=\"shots\">${cells[*]}</div></section>"
    done
    echo "</body></html>"
} >"$out/index.html"

echo "gallery: ${#routes[@]} locations, $((${#routes[@]} * ${#sizes[@]})) shots in $(($(date +%s) - start)) s"
if [ ${#failed[@]} -gt 0 ]; then
    echo "gallery: ${#failed[@]} shots failed:" >&2
    printf '  %s\n' "${failed[@]}" >&2
fi
echo "$out/index.html"
[ ${#failed[@]} -eq 0 ]
