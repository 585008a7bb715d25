#!/usr/bin/env bash
# Throughput and transfer figures of ondrel-server, each next to its baseline in the same run.
#
#   bench/server_bench.sh [build-dir]            (default: build)
#
# 1. wrk on loopback, 64 connections: /healthz, a sync request with nothing pending, and a pull
#    of 500 events, all from the same process: requests per second and p99 latency.
# 2. One 1 GiB blob uploaded and downloaded through its pre-signed URLs (curl), against copying
#    the same file on the same disk (cp + sync) in the same run; the share of the copy speed.
# 3. The service's resident memory while 16 such uploads, then 16 such downloads, run at once
#    (sampled from /proc every 0.1 s): growth over the idle figure.
# Environment: ONDREL_BENCH_SECONDS (wrk duration, default 10), ONDREL_BENCH_GIB (blob size in
# GiB, default 1; 0 skips the transfers), ONDREL_BENCH_PARALLEL (parallel transfers, default 16).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:-$here/../build}
server_bin="$build/server/ondrel-server"
[ -x "$server_bin" ] || { echo "no $server_bin (build the ondrel-server target)" >&2; exit 1; }
for tool in wrk curl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh --test)" >&2; exit 1; }
done
py=/usr/bin/python3
seconds=${ONDREL_BENCH_SECONDS:-10}
gib=${ONDREL_BENCH_GIB:-1}
parallel=${ONDREL_BENCH_PARALLEL:-16}

work=$(mktemp -d "${TMPDIR:-/var/tmp}/ondrel_server_bench_XXXXXX")
server_pid=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# Two devices of one account log in back to back: no code cooldown here.
cat >"$work/config.json" <<EOF
{"max_track_size_bytes": $(( (gib + 1) << 30 )), "login": {"request_cooldown_seconds": 0},
 "quotas": {"daily_sync_requests": 1000000000, "daily_upload_bytes": 1099511627776,
            "daily_download_bytes": 1099511627776}}
EOF
"$server_bin" --data "$work/data" --listen 127.0.0.1:0 --port-file "$work/port" --config "$work/config.json" \
  >"$work/server.log" 2>&1 &
server_pid=$!
for _ in $(seq 300); do [ -s "$work/port" ] && break; sleep 0.05; done
port=$(cat "$work/port")
base="http://127.0.0.1:$port"

json() { $py -c "import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1]))" "$1"; }
login() { # email device -> access token
  curl -sf -X POST "$base/v1/auth/email/request" -H 'Content-Type: application/json' -d "{\"email\":\"$1\"}" >/dev/null
  local code
  code=$(grep -h -o 'code: [0-9]*' "$work"/data/mailbox/*.eml | tail -1 | grep -o '[0-9]*$')
  curl -sf -X POST "$base/v1/auth/email/verify" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$1\",\"code\":\"$code\",\"device_uid\":\"$2\",\"platform\":\"windows\"}" | json 'd["access_token"]'
}
token_a=$(login bench@example.com 0b0b0b0b-0000-4000-8000-0000000000a1)
token_b=$(login bench@example.com 0b0b0b0b-0000-4000-8000-0000000000b1)
vault=$(curl -sf -X POST "$base/v1/vaults" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  -d '{"name":"Bench","sync_mode":"merge_all"}' | json 'd["id"]')
sync_url="$base/v1/vaults/$vault/sync"

# 1000 events in the vault, written by device A.
$py - "$work/ops.json" <<'EOF'
import json, sys, uuid
ops = [{"type": "track_upsert", "payload": {"track_uid": str(uuid.uuid4()), "has_local_file": False,
        "size_bytes": 4000000 + i, "added_at": "2026-05-28T20:00:00Z", "format": "flac",
        "content_sha256": "%064x" % (i + 1), "metadata_ciphertext": "x" * 160, "metadata_nonce": "n" * 16}}
       for i in range(1000)]
json.dump({"cursor": 0, "limit": 500, "operations": ops}, open(sys.argv[1], "w"))
EOF
curl -sf -X POST "$sync_url" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  --data-binary @"$work/ops.json" >/dev/null
latest=$(curl -sf -X POST "$sync_url" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  -d '{"cursor":0,"limit":1}' | json 'd["latest_cursor"]')

cat >"$work/post.lua" <<'EOF'
wrk.method = "POST"
wrk.body = os.getenv("BENCH_BODY")
wrk.headers["Content-Type"] = "application/json"
wrk.headers["Authorization"] = "Bearer " .. os.getenv("BENCH_TOKEN")
EOF
run_wrk() { # label url [lua body]
  local out
  if [ $# -gt 2 ]; then
    out=$(BENCH_TOKEN=$3 BENCH_BODY=$4 wrk -t2 -c64 -d"${seconds}s" --latency -s "$work/post.lua" "$2")
  else
    out=$(wrk -t2 -c64 -d"${seconds}s" --latency "$2")
  fi
  local rps p99 errors
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {print $2}' <<<"$out")
  errors=$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ' | tr '\n' ';' || true)
  printf '  %-34s %10s req/s   p99 %8s   %s\n' "$1" "$rps" "$p99" "$errors"
}

echo "ondrel-server on loopback, wrk 64 connections, ${seconds}s each (machine shared: figures are indicative)"
# Device A's own events are all passed over: this request has nothing to return.
run_wrk "GET /healthz" "$base/healthz"
run_wrk "sync, nothing pending" "$sync_url" "$token_a" "{\"cursor\":$latest,\"limit\":500}"
# Device B of the same account pulls 500 of A's events per request.
run_wrk "sync, pull of 500 events" "$sync_url" "$token_b" '{"cursor":0,"limit":500}'
run_wrk "GET /healthz (again)" "$base/healthz"

# ---- transfers ----
[ "$gib" -gt 0 ] || exit 0
rss_kb() { awk '/VmRSS/ {print $2}' "/proc/$server_pid/status"; }
size=$(( gib << 30 ))
plain=$(( size - 35 ))
echo
echo "blob transfers of $gib GiB (files in $work)"
{ printf 'NVB2'; head -c $(( size - 4 )) /dev/urandom; } >"$work/blob.bin"
$py - "$work/up.json" "$plain" "$parallel" <<'EOF'
import json, sys, uuid
plain, n = int(sys.argv[2]), int(sys.argv[3])
ops = [{"type": "track_upsert", "payload": {"track_uid": str(uuid.uuid4()), "has_local_file": True,
        "size_bytes": plain, "content_sha256": "%064x" % (0xb10b0000 + i)}} for i in range(n)]
json.dump({"cursor": 0, "limit": 1, "operations": ops, "inventory_sha256_prefixes": []}, open(sys.argv[1], "w"))
EOF
curl -sf -X POST "$sync_url" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  --data-binary @"$work/up.json" >"$work/tasks.json"
mapfile -t put_urls < <(json '"\n".join(t["upload_intent"]["upload_url"] for t in d["republish_tasks"])' <"$work/tasks.json")
mapfile -t hashes < <(json '"\n".join(t["content_sha256"] for t in d["republish_tasks"])' <"$work/tasks.json")

ms_of() { local start end; start=$(date +%s%N); "$@"; end=$(date +%s%N); echo $(( (end - start) / 1000000 )); }
cat "$work/blob.bin" >/dev/null # warm the page cache for every contestant alike
copy_ms=$(ms_of sh -c "cp '$work/blob.bin' '$work/copy.bin' && sync '$work/copy.bin'")
rm -f "$work/copy.bin"
upload_ms=$(ms_of curl -sf -o /dev/null -T "$work/blob.bin" -H 'Content-Type: application/octet-stream' "${put_urls[0]}")
want_body="{\"cursor\":0,\"limit\":1,\"uploaded\":[{\"content_sha256\":\"${hashes[0]}\"}],\"want_downloads\":[\"${hashes[0]}\"]}"
get_url=$(curl -sf -X POST "$sync_url" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  -d "$want_body" | json 'd["download_urls"][0]["download_url"]')
download_ms=$(ms_of curl -sf -o "$work/down.bin" "$get_url")
cmp -s "$work/blob.bin" "$work/down.bin" && same=yes || same=NO
rm -f "$work/down.bin"
mbps() { echo $(( size / 1048576 * 1000 / $1 )); }
pct() { echo $(( 100 * copy_ms / $1 )); }
printf '  %-34s %7s ms  %6s MiB/s\n' "copy on the same disk (cp + sync)" "$copy_ms" "$(mbps "$copy_ms")"
printf '  %-34s %7s ms  %6s MiB/s  %4s %% of the copy speed\n' "upload (PUT, pre-signed)" "$upload_ms" "$(mbps "$upload_ms")" "$(pct "$upload_ms")"
printf '  %-34s %7s ms  %6s MiB/s  %4s %% of the copy speed (bytes equal: %s)\n' "download (GET, pre-signed)" "$download_ms" "$(mbps "$download_ms")" "$(pct "$download_ms")" "$same"

sample_peak() { # command... ; prints the peak RSS in kB while it runs
  local peak=0 now pid
  "$@" &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    now=$(rss_kb); [ "$now" -gt "$peak" ] && peak=$now
    sleep 0.1
  done
  wait "$pid"
  echo "$peak"
}
parallel_puts() {
  local i
  for i in "${!put_urls[@]}"; do
    curl -sf -o /dev/null -T "$work/blob.bin" -H 'Content-Type: application/octet-stream' "${put_urls[$i]}" &
  done
  wait
}
parallel_gets() {
  local i
  for i in $(seq "$parallel"); do curl -sf -o /dev/null "$get_url" & done
  wait
}
idle=$(rss_kb)
up_peak=$(sample_peak parallel_puts)
down_peak=$(sample_peak parallel_gets)
printf '  %-34s %6s MiB\n' "resident memory, idle" "$(( idle / 1024 ))"
printf '  %-34s %6s MiB   growth %s MiB\n' "peak during $parallel uploads" "$(( up_peak / 1024 ))" "$(( (up_peak - idle) / 1024 ))"
printf '  %-34s %6s MiB   growth %s MiB\n' "peak during $parallel downloads" "$(( down_peak / 1024 ))" "$(( (down_peak - idle) / 1024 ))"
