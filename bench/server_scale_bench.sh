#!/usr/bin/env bash
# Throughput of ondrel-server on one and on two processes sharing one metadata store, on SQLite
# (one data folder) and on PostgreSQL, all in the same run; and, when an S3 gateway is given,
# blob transfers through the service's pre-signed S3 URLs next to plain curl on the same gateway.
#
#   bench/server_scale_bench.sh [build-dir]        (default: build)
#
# PostgreSQL: the script runs itself under tests/server/with_postgres.sh (a throw-away cluster
# on loopback) unless ONDREL_TEST_POSTGRES already names a cluster; ONDREL_BENCH_NO_POSTGRES=1
# leaves PostgreSQL out.
# 1. wrk on loopback, 64 connections in all: a sync request with nothing pending, and a pull of
#    500 events, all of one account, then spread over 16 accounts. One process: one wrk with 64
#    connections. Two processes: two wrk at once, 32 connections each, one per process (what a
#    load balancer spreading the connections does); requests per second summed, the worse p99.
# 2. S3 (only when ONDREL_TEST_S3_ENDPOINT, ONDREL_TEST_S3_BUCKET, ONDREL_TEST_S3_ACCESS_KEY and
#    ONDREL_TEST_S3_SECRET_KEY are set; ONDREL_TEST_S3_REGION defaults to us-east-1): one blob of
#    ONDREL_BENCH_S3_MIB MiB (default 64) uploaded and downloaded through the URLs the service
#    hands out, against curl's own SigV4 PUT and GET of an object of the same size on the same
#    gateway.
# Environment: ONDREL_BENCH_SECONDS (wrk duration, default 10); ONDREL_BENCH_NO_SQLITE=1 leaves
# SQLite out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
if [ -z "${ONDREL_TEST_POSTGRES:-}" ] && [ "${ONDREL_BENCH_NO_POSTGRES:-0}" != 1 ]; then
  exec bash "$here/../tests/server/with_postgres.sh" bash "$0" "$build"
fi
server_bin="$build/server/ondrel-server"
[ -x "$server_bin" ] || { echo "no $server_bin (build the ondrel-server target)" >&2; exit 1; }
for tool in wrk curl; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh --test)" >&2; exit 1; }
done
py=/usr/bin/python3
seconds=${ONDREL_BENCH_SECONDS:-10}

work=$(mktemp -d "${TMPDIR:-/var/tmp}/ondrel_scale_bench_XXXXXX")
pids=()
databases=()
stop_servers() {
  local pid
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
}
main_shell=$BASHPID
cleanup() {
  [ "$BASHPID" = "$main_shell" ] || return 0 # a background job of this script ending
  stop_servers
  local db
  for db in "${databases[@]}"; do
    psql -X -q -d "$ONDREL_TEST_POSTGRES/postgres" -c "DROP DATABASE IF EXISTS $db WITH (FORCE)" >/dev/null 2>&1 || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

cat >"$work/config.json" <<EOF
{"login": {"request_cooldown_seconds": 0, "requests_per_client_per_hour": 100000,
           "verifies_per_client_per_hour": 100000}, "max_track_size_bytes": 17179869184,
 "quotas": {"daily_sync_requests": 1000000000, "daily_upload_bytes": 1099511627776,
            "daily_download_bytes": 1099511627776}}
EOF
cat >"$work/targets.lua" <<'EOF'
-- Each request goes to the next target of the list: one account's device, its path and body.
local targets = {}
for line in io.lines(os.getenv("BENCH_TARGETS")) do
  local token, path, body = line:match("^([^\t]+)\t([^\t]+)\t(.*)$")
  targets[#targets + 1] = {path = path, body = body,
    headers = {["Content-Type"] = "application/json", ["Authorization"] = "Bearer " .. token}}
end
local n = 0
request = function()
  n = n + 1
  local t = targets[n % #targets + 1]
  return wrk.format("POST", t.path, t.headers, t.body)
end
EOF

json() { $py -c "import json,sys; d=json.load(sys.stdin); print(eval(sys.argv[1]))" "$1"; }

# start_server NAME DATA [DATABASE-URL] [more flags...]: starts a process, sets $port.
start_server() {
  local name=$1 data=$2 database=${3:-}
  shift 3 || shift $#
  local args=(--data "$data" --listen 127.0.0.1:0 --port-file "$work/$name.port" --config "$work/config.json")
  [ -n "$database" ] && args+=(--database "$database")
  rm -f "$work/$name.port"
  "$server_bin" "${args[@]}" "$@" >"$work/$name.log" 2>&1 &
  pids+=($!)
  local _
  for _ in $(seq 600); do [ -s "$work/$name.port" ] && break; sleep 0.05; done
  [ -s "$work/$name.port" ] || { echo "$name did not start:" >&2; cat "$work/$name.log" >&2; exit 1; }
  port=$(cat "$work/$name.port")
}

new_database() { # -> a postgresql:// URL of a new, empty database
  local name="ondrel_bench_$(date +%s%N)"
  psql -X -q -d "$ONDREL_TEST_POSTGRES/postgres" -c "CREATE DATABASE $name" >/dev/null
  databases+=("$name")
  echo "$ONDREL_TEST_POSTGRES/$name"
}

login() { # base data email device -> access token
  curl -sf -X POST "$1/v1/auth/email/request" -H 'Content-Type: application/json' -d "{\"email\":\"$3\"}" >/dev/null
  local code
  code=$(ls -1 "$2"/mailbox/*.eml | sort | tail -1 | xargs grep -h -o 'code: [0-9]*' | grep -o '[0-9]*$')
  curl -sf -X POST "$1/v1/auth/email/verify" -H 'Content-Type: application/json' \
    -d "{\"email\":\"$3\",\"code\":\"$code\",\"device_uid\":\"$4\",\"platform\":\"windows\"}" | json 'd["access_token"]'
}

# ACCOUNTS accounts on the process at $1 (data folder $2), each with two devices and a vault
# holding 1000 events of device A. Writes the wrk targets: $work/noop.$3 (device A, nothing
# pending) and $work/pull.$3 (device B, 500 of A's events), one "token<TAB>path<TAB>body" a line.
prepare_accounts() {
  local base=$1 data=$2 count=$3 k
  [ -s "$work/ops.json" ] || $py - "$work/ops.json" <<'EOF'
import json, sys, uuid
ops = [{"type": "track_upsert", "payload": {"track_uid": str(uuid.uuid4()), "has_local_file": False,
        "size_bytes": 4000000 + i, "added_at": "2026-05-28T20:00:00Z", "format": "flac",
        "content_sha256": "%064x" % (i + 1), "metadata_ciphertext": "x" * 160, "metadata_nonce": "n" * 16}}
       for i in range(1000)]
json.dump({"cursor": 0, "limit": 500, "operations": ops}, open(sys.argv[1], "w"))
EOF
  : >"$work/noop.$count"
  : >"$work/pull.$count"
  for k in $(seq "$count"); do
    local email="bench$k-$count@example.com" token_a token_b vault latest
    token_a=$(login "$base" "$data" "$email" "$(printf '0b0b0b0b-0000-4000-8000-%012x' $((count * 100 + k * 2)))")
    token_b=$(login "$base" "$data" "$email" "$(printf '0b0b0b0b-0000-4000-8000-%012x' $((count * 100 + k * 2 + 1)))")
    vault=$(curl -sf -X POST "$base/v1/vaults" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
      -d '{"name":"Bench","sync_mode":"merge_all"}' | json 'd["id"]')
    curl -sf -X POST "$base/v1/vaults/$vault/sync" -H "Authorization: Bearer $token_a" \
      -H 'Content-Type: application/json' --data-binary @"$work/ops.json" >/dev/null
    latest=$(curl -sf -X POST "$base/v1/vaults/$vault/sync" -H "Authorization: Bearer $token_a" \
      -H 'Content-Type: application/json' -d '{"cursor":0,"limit":1}' | json 'd["latest_cursor"]')
    printf '%s\t%s\t%s\n' "$token_a" "/v1/vaults/$vault/sync" "{\"cursor\":$latest,\"limit\":500}" >>"$work/noop.$count"
    printf '%s\t%s\t%s\n' "$token_b" "/v1/vaults/$vault/sync" '{"cursor":0,"limit":500}' >>"$work/pull.$count"
  done
}

# wrk_figures CONNECTIONS TARGETS BASE -> "rps p99 errors" on one line (p99 in ms)
wrk_figures() {
  local out
  out=$(BENCH_TARGETS=$2 wrk -t1 -c"$1" -d"${seconds}s" --timeout 10s --latency -s "$work/targets.lua" "$3/")
  local rps p99 errors
  rps=$(awk '/Requests\/sec/ {print $2}' <<<"$out")
  p99=$(awk '$1 == "99%" {v=$2; if (v ~ /ms$/) {sub(/ms/,"",v)} else if (v ~ /us$/) {sub(/us/,"",v); v=v/1000} else if (v ~ /s$/) {sub(/s/,"",v); v=v*1000}; print v}' <<<"$out")
  errors=$(grep -E 'Non-2xx|Socket errors' <<<"$out" | tr -s ' ' | tr '\n' ';' || true)
  echo "$rps $p99 ${errors:-}"
}

# measure LABEL TARGETS BASE... : one wrk per base URL at once, 64 connections in all.
measure() {
  local label=$1 targets=$2
  shift 2
  local n=$# i=0 base jobs=()
  local conns=$(( 64 / n ))
  for base in "$@"; do
    wrk_figures "$conns" "$targets" "$base" >"$work/wrk.$i" &
    jobs+=($!)
    i=$((i + 1))
  done
  wait "${jobs[@]}" # not the service processes, also children of this shell
  local total=0 worst=0 errors="" rps p99 err
  for i in $(seq 0 $((n - 1))); do
    read -r rps p99 err <"$work/wrk.$i"
    total=$($py -c "print(round($total + ${rps:-0}, 1))")
    worst=$($py -c "print(max($worst, ${p99:-0}))")
    [ -n "$err" ] && errors="$errors $err"
  done
  printf '  %-58s %9s req/s   p99 %8s ms  %s\n' "$label" "$total" "$worst" "$errors"
}

# bench_store NAME DATABASE-URL: one process, then two on the same data folder and store; the
# 64 connections on one account (its requests wait for each other: one quota row, one log),
# then spread over 16 accounts.
bench_store() {
  local name=$1 database=$2
  local data="$work/$name-data"
  start_server "$name-1" "$data" "$database"
  local first="http://127.0.0.1:$port"
  prepare_accounts "$first" "$data" 1
  prepare_accounts "$first" "$data" 16
  local accounts
  for accounts in 1 16; do
    measure "$name, 1 process, $accounts account(s): sync, nothing pending" "$work/noop.$accounts" "$first"
    measure "$name, 1 process, $accounts account(s): pull of 500 events" "$work/pull.$accounts" "$first"
  done
  start_server "$name-2" "$data" "$database"
  local second="http://127.0.0.1:$port"
  for accounts in 1 16; do
    measure "$name, 2 processes, $accounts account(s): sync, nothing pending" "$work/noop.$accounts" "$first" "$second"
    measure "$name, 2 processes, $accounts account(s): pull of 500 events" "$work/pull.$accounts" "$first" "$second"
  done
  stop_servers
}

echo "ondrel-server on loopback, wrk ${seconds}s per figure, 64 connections in all"
echo "(a 2-core machine shared with other work: wrk, the service and PostgreSQL share the cores;"
echo " figures are indicative and compare only with each other)"
[ "${ONDREL_BENCH_NO_SQLITE:-0}" = 1 ] || bench_store "SQLite" ""
if [ -n "${ONDREL_TEST_POSTGRES:-}" ]; then
  bench_store "PostgreSQL" "$(new_database)"
fi

# ---- S3 transfers ----
if [ -z "${ONDREL_TEST_S3_ENDPOINT:-}" ] || [ -z "${ONDREL_TEST_S3_BUCKET:-}" ] \
   || [ -z "${ONDREL_TEST_S3_ACCESS_KEY:-}" ] || [ -z "${ONDREL_TEST_S3_SECRET_KEY:-}" ]; then
  echo
  echo "S3 transfers: skipped (set ONDREL_TEST_S3_ENDPOINT, _BUCKET, _ACCESS_KEY, _SECRET_KEY)"
  exit 0
fi
region=${ONDREL_TEST_S3_REGION:-us-east-1}
mib=${ONDREL_BENCH_S3_MIB:-64}
size=$(( mib << 20 ))
echo
echo "S3 transfers of $mib MiB on $ONDREL_TEST_S3_ENDPOINT (bucket $ONDREL_TEST_S3_BUCKET)"
data="$work/s3-data"
AWS_ACCESS_KEY_ID=$ONDREL_TEST_S3_ACCESS_KEY AWS_SECRET_ACCESS_KEY=$ONDREL_TEST_S3_SECRET_KEY \
  start_server "s3" "$data" "" --s3-endpoint "$ONDREL_TEST_S3_ENDPOINT" --s3-bucket "$ONDREL_TEST_S3_BUCKET" \
  --s3-region "$region"
base="http://127.0.0.1:$port"
token_a=$(login "$base" "$data" s3bench@example.com 0b0b0b0b-0000-4000-8000-0000000000c1)
vault=$(curl -sf -X POST "$base/v1/vaults" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  -d '{"name":"S3 bench","sync_mode":"merge_all"}' | json 'd["id"]')
sync_url="$base/v1/vaults/$vault/sync"
{ printf 'NVB2'; head -c $(( size - 4 )) /dev/urandom; } >"$work/blob.bin"
hash=$(sha256sum "$work/blob.bin" | cut -c1-64)
curl -sf -X POST "$sync_url" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  -d "{\"cursor\":0,\"operations\":[{\"type\":\"track_upsert\",\"payload\":{\"track_uid\":\"0b0b0b0b-0000-4000-8000-00000000d001\",\"has_local_file\":true,\"size_bytes\":$(( size - 35 )),\"content_sha256\":\"$hash\"}}]}" \
  >"$work/tasks.json"
put_url=$(json 'd["republish_tasks"][0]["upload_intent"]["upload_url"]' <"$work/tasks.json")

ms_of() { local start end; start=$(date +%s%N); "$@"; end=$(date +%s%N); echo $(( (end - start) / 1000000 )); }
cat "$work/blob.bin" >/dev/null
plain_url="${ONDREL_TEST_S3_ENDPOINT%/}/$ONDREL_TEST_S3_BUCKET/ondrel-bench-plain-$(date +%s%N)"
sigv4=(--aws-sigv4 "aws:amz:$region:s3" --user "$ONDREL_TEST_S3_ACCESS_KEY:$ONDREL_TEST_S3_SECRET_KEY")
# One object of the same size first, unmeasured: a fresh gateway's first large write is slower.
curl -sf -o /dev/null "${sigv4[@]}" -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' -T "$work/blob.bin" "$plain_url-warm"
curl -sf -o /dev/null -X DELETE "${sigv4[@]}" -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' "$plain_url-warm" || true
upload_ms=$(ms_of curl -sf -o /dev/null -T "$work/blob.bin" -H 'Content-Type: application/octet-stream' "$put_url")
get_url=$(curl -sf -X POST "$sync_url" -H "Authorization: Bearer $token_a" -H 'Content-Type: application/json' \
  -d "{\"cursor\":0,\"uploaded\":[{\"content_sha256\":\"$hash\"}],\"want_downloads\":[{\"content_sha256\":\"$hash\"}]}" \
  | json 'd["download_urls"][0]["download_url"]')
download_ms=$(ms_of curl -sf -o "$work/down.bin" "$get_url")
cmp -s "$work/blob.bin" "$work/down.bin" && same=yes || same=NO
rm -f "$work/down.bin"
plain_put_ms=$(ms_of curl -sf -o /dev/null "${sigv4[@]}" -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' \
  -T "$work/blob.bin" "$plain_url")
plain_get_ms=$(ms_of curl -sf -o /dev/null "${sigv4[@]}" -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' "$plain_url")
curl -sf -o /dev/null -X DELETE "${sigv4[@]}" -H 'x-amz-content-sha256: UNSIGNED-PAYLOAD' "$plain_url" || true
mbps() { echo $(( mib * 1000 / ($1 > 0 ? $1 : 1) )); }
printf '  %-40s %7s ms  %6s MiB/s\n' "plain curl PUT (SigV4 header)" "$plain_put_ms" "$(mbps "$plain_put_ms")"
printf '  %-40s %7s ms  %6s MiB/s\n' "PUT through the pre-signed URL" "$upload_ms" "$(mbps "$upload_ms")"
printf '  %-40s %7s ms  %6s MiB/s\n' "plain curl GET (SigV4 header)" "$plain_get_ms" "$(mbps "$plain_get_ms")"
printf '  %-40s %7s ms  %6s MiB/s  (bytes equal: %s)\n' "GET through the pre-signed URL" "$download_ms" "$(mbps "$download_ms")" "$same"
stop_servers
