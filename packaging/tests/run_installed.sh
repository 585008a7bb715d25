#!/usr/bin/env bash
# Runs what the packages installed under ROOT, inside tests/run_with.sh pulse-keyring (a session
# bus with an unlocked keyring, a PulseAudio null sink, Xvfb):
#  - ondrel-server with the packaged /etc/ondrel/server.json, its data folder and port moved
#    into RUN; stopped with SIGTERM at the end, which it must answer with a clean exit;
#  - ondrel-cli against it: login with the code from the service's mailbox, unlock, a vault,
#    a folder linked and synced;
#  - the player under a window manager that draws window icons (openbox), started as a file
#    manager starts it (a file URL): its window, its icon, the file playing (MPRIS); a second
#    start with another file hands it to the running player; a screenshot of the screen in
#    BUILD/screenshots/package-installed-player.png.
# Usage: run_installed.sh SOURCE_DIR BUILD_DIR ROOT RUN
set -euo pipefail
src=$1 build=$2 root=$3 run=$4
python=/usr/bin/python3
pids=()
cleanup() { for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
# Polls COMMAND until it succeeds, for at most SECONDS.
wait_for() {
  local seconds=$1; shift
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}
tone() { # FILE TITLE
  mkdir -p "$(dirname "$1")"
  ffmpeg -loglevel error -f lavfi -i "sine=frequency=440:duration=3" -metadata title="$2" -y "$1"
}

# ---- The service, on the packaged configuration (unpacked, not configured: dpkg keeps a new
# conffile as .dpkg-new until it configures the package). ----
packaged=$root/etc/ondrel/server.json
[ -f "$packaged" ] || packaged=$packaged.dpkg-new
"$python" - "$packaged" "$run/server.json" "$run/data" <<'PY'
import json, sys
config = json.load(open(sys.argv[1]))
assert config["listen"].startswith("127.0.0.1:"), "the packaged service must listen on loopback"
assert config["data"] == "/var/lib/ondrel", "the packaged data folder is the unit's StateDirectory"
import socket
probe = socket.socket()
probe.bind(("127.0.0.1", 0))  # a free port for this run; devices reach the service there
port = probe.getsockname()[1]
probe.close()
config["data"] = sys.argv[3]
config["listen"] = f"127.0.0.1:{port}"
config["public_url"] = f"http://127.0.0.1:{port}"
json.dump(config, open(sys.argv[2], "w"), indent=2)
PY
"$root/usr/bin/ondrel-server" --config "$run/server.json" --port-file "$run/port" >"$run/server.log" 2>&1 &
server=$!
pids+=("$server")
wait_for 30 test -s "$run/port" || { cat "$run/server.log"; fail "the service did not start"; }
port=$(cat "$run/port")
url=http://127.0.0.1:$port
health=$("$python" -c "import urllib.request,sys; print(urllib.request.urlopen(sys.argv[1] + '/healthz').read().decode())" "$url")
[ "$health" = '{"status":"ok"}' ] || fail "healthz answered $health"
echo "service: $url"

# ---- The command-line client against it. ----
cli() { "$root/usr/bin/ondrel-cli" --home "$run/cli-home" --server "$url" "$@"; }
mkfifo "$run/code"
cli login listener@example.org <"$run/code" >"$run/login.out" 2>&1 &
login=$!
exec 3>"$run/code"
newest_code() { grep -rhoa 'sign-in code: [0-9]\{6\}' "$run/data/mailbox" 2>/dev/null | tail -1 | grep -o '[0-9]\{6\}'; }
wait_for 30 newest_code || fail "no sign-in mail in $run/data/mailbox"
newest_code >&3
exec 3>&-
wait "$login" || { cat "$run/login.out"; fail "ondrel-cli login"; }
echo "correct horse battery staple" | cli unlock >/dev/null || fail "ondrel-cli unlock"
vault=$(cli vault-create "Packaged" | "$python" -c 'import json,sys; print(json.loads(sys.stdin.readline())["id"])')
tone "$run/music/first.mp3" "First"
cli link "$run/music" "$vault" >/dev/null || fail "ondrel-cli link"
cli sync "$run/music" >"$run/sync.out" || { cat "$run/sync.out"; fail "ondrel-cli sync"; }
grep -q upToDate "$run/sync.out" || fail "sync ended as $(cat "$run/sync.out")"
echo "ondrel-cli: signed in, vault $vault linked and synced"

# ---- The player, opened on a file as a file manager opens it. ----
openbox --sm-disable >"$run/openbox.log" 2>&1 &
pids+=($!)
wait_for 30 sh -c 'xprop -root _NET_SUPPORTING_WM_CHECK | grep -q "window id"' || fail "openbox did not start"
tone "$run/Albums/Packaged Album/song.ogg" "Installed Song"
export XDG_DATA_HOME=$run/player/data XDG_CONFIG_HOME=$run/player/config XDG_CACHE_HOME=$run/player/cache
export XDG_DATA_DIRS=$root/usr/share:/usr/share
mkdir -p "$XDG_DATA_HOME/Ondrel/Ondrel/ondrel"
printf '{"baseUrl": "%s", "webUrl": "%s"}\n' "$url" "$url" >"$XDG_DATA_HOME/Ondrel/Ondrel/ondrel/service_settings.json"
song_url=$("$python" -c 'import pathlib,sys; print(pathlib.Path(sys.argv[1]).as_uri())' "$run/Albums/Packaged Album/song.ogg")
"$root/usr/bin/ondrel" "$song_url" >"$run/player.log" 2>&1 &
player=$!
pids+=("$player")
wait_for 60 xdotool search --onlyvisible --name '^Ondrel$' || { cat "$run/player.log"; fail "no player window"; }
window=$(xdotool search --onlyvisible --name '^Ondrel$' | head -1)
xprop -id "$window" WM_CLASS | grep -q '"ondrel", "Ondrel"' || fail "WM_CLASS is $(xprop -id "$window" WM_CLASS)"
xprop -id "$window" _NET_WM_ICON >"$run/icon.txt"
grep -q 'Icon (48 x 48)\|Icon (64 x 64)\|Icon (128 x 128)' "$run/icon.txt" || fail "the window has no icon"
status() { playerctl --player=ondrel status 2>/dev/null; }
wait_for 60 sh -c '[ "$(playerctl --player=ondrel status 2>/dev/null)" = Playing ]' ||
  { cat "$run/player.log"; fail "the player is $(status || echo absent), not Playing"; }
title=$(playerctl --player=ondrel metadata title)
[ "$title" = "Installed Song" ] || fail "the player plays \"$title\""
grep -q "Packaged Album" "$XDG_DATA_HOME/Ondrel/Ondrel/ondrel/app_settings.json" ||
  fail "the opened file's folder is no storage"
# Another file opened while it runs: the second start hands it over and ends; the running
# player plays it.
tone "$run/Singles/other.mp3" "Second Song"
timeout 30 "$root/usr/bin/ondrel" "$run/Singles/other.mp3" || fail "the second start did not hand over and end"
wait_for 60 sh -c '[ "$(playerctl --player=ondrel metadata title 2>/dev/null)" = "Second Song" ]' ||
  fail "the running player plays \"$(playerctl --player=ondrel metadata title)\", not the file opened next"
[ "$(xdotool search --onlyvisible --name '^Ondrel$' | wc -l)" = 1 ] || fail "a second player window"
# The picture to look at: the window with its icon in the title bar, a file playing.
wait_for 10 sh -c "xwininfo -id $window | grep -q 'IsViewable'" || fail "the window is not viewable"
mkdir -p "$build/screenshots"
import -window root "$build/screenshots/package-installed-player.png"
echo "player: window $window; played \"$title\", then \"Second Song\" from a second start"
echo "screenshot: $build/screenshots/package-installed-player.png"
dbus-send --session --type=method_call --dest=org.mpris.MediaPlayer2.ondrel /org/mpris/MediaPlayer2 org.mpris.MediaPlayer2.Quit
wait_for 30 sh -c "! kill -0 $player" || fail "the player did not quit"

# ---- SIGTERM stops the service gracefully. ----
kill -TERM "$server"
rc=0
wait "$server" || rc=$?
[ $rc -eq 0 ] || { cat "$run/server.log"; fail "the service exited with $rc after SIGTERM"; }
grep -q "SIGTERM: stopping" "$run/server.log" || fail "the service did not log its stop"
echo "service: stopped on SIGTERM"
