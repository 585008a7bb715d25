#!/usr/bin/env bash
# Runs a command against a throw-away single-node Ceph RADOS Gateway (an S3-compatible store) on
# loopback, then stops and removes it. One monitor, one OSD keeping its objects in memory
# (memstore) and radosgw; no manager. The command finds the store in
#   ONDREL_TEST_S3_ENDPOINT    http://127.0.0.1:PORT (path-style addressing)
#   ONDREL_TEST_S3_BUCKET      a bucket made for the run
#   ONDREL_TEST_S3_REGION      us-east-1
#   ONDREL_TEST_S3_ACCESS_KEY  keys of a user made for the run
#   ONDREL_TEST_S3_SECRET_KEY
#
#   tests/server/with_ceph.sh build/tests/server_tests [--gtest_filter=...]
#   tests/server/with_postgres.sh tests/server/with_ceph.sh build/tests/server_tests
#
# Needs the Debian packages radosgw, ceph-mon and ceph-osd (scripts/setup.sh --test). The
# daemons run as the calling user (root here) and fork: they are stopped by their pid files.
set -euo pipefail

for tool in ceph-mon ceph-osd radosgw radosgw-admin ceph ceph-authtool monmaptool; do
  if ! command -v "$tool" >/dev/null; then
    echo "with_ceph.sh: $tool is missing (apt-get install --no-install-recommends radosgw ceph-mon ceph-osd)" >&2
    exit 2
  fi
done

dir=$(mktemp -d /tmp/ondrel_ceph_XXXXXX)
conf="$dir/ceph.conf"
keyring="$dir/keyring"
free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
mon_v1=$(free_port)
mon_v2=$(free_port)
rgw_port=$(free_port)
fsid=$(cat /proc/sys/kernel/random/uuid)

# Ends each daemon by its pid file (newest first) and waits until /proc shows it gone or a zombie.
stop_daemons() {
  local name pid i
  for name in client.rgw.x osd.0 mon.a; do
    [ -s "$dir/run/$name.pid" ] || continue
    pid=$(cat "$dir/run/$name.pid")
    kill -TERM "$pid" 2>/dev/null || continue
    for i in $(seq 1 100); do
      if [ ! -e "/proc/$pid" ] || grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
        break
      fi
      sleep 0.1
    done
    if [ -e "/proc/$pid" ] && ! grep -q '^State:.*Z' "/proc/$pid/status" 2>/dev/null; then
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}
cleanup() {
  stop_daemons
  rm -rf "$dir"
}
trap cleanup EXIT

fail() {
  echo "with_ceph.sh: $1" >&2
  for log in "$dir"/log/*.log "$dir"/*.out; do
    [ -s "$log" ] && { echo "--- $log" >&2; tail -n 30 "$log" >&2; }
  done
  exit 1
}

mkdir -p "$dir/run" "$dir/log" "$dir/mon/ceph-a" "$dir/osd/ceph-0"
cat >"$conf" <<CONF
[global]
fsid = $fsid
mon host = [v2:127.0.0.1:$mon_v2,v1:127.0.0.1:$mon_v1]
public addr = 127.0.0.1
keyring = $keyring
run dir = $dir/run
pid file = $dir/run/\$name.pid
admin socket = $dir/run/\$name.asok
log file = $dir/log/\$name.log
mon data = $dir/mon/ceph-\$id
osd data = $dir/osd/ceph-\$id
osd objectstore = memstore
osd pool default size = 1
osd pool default min size = 1
osd pool default pg num = 8
osd pool default pgp num = 8
osd crush chooseleaf type = 0
mon allow pool size one = true
mon warn on pool no redundancy = false
mon warn on insecure global id reclaim allowed = false
mon data avail warn = 1

[client.rgw.x]
rgw frontends = beast endpoint=127.0.0.1:$rgw_port
rgw data = $dir/rgw
CONF
export CEPH_CONF="$conf"

ceph-authtool "$keyring" --create-keyring --gen-key -n mon. --cap mon 'allow *' >/dev/null
ceph-authtool "$keyring" --gen-key -n client.admin --cap mon 'allow *' --cap osd 'allow *' \
  --cap mds 'allow *' --cap mgr 'allow *' >/dev/null
monmaptool --create --fsid "$fsid" --addv a "[v2:127.0.0.1:$mon_v2,v1:127.0.0.1:$mon_v1]" "$dir/monmap" \
  >/dev/null
ceph-mon --mkfs -i a --monmap "$dir/monmap" --keyring "$keyring" >"$dir/mon-mkfs.out" 2>&1 \
  || fail "ceph-mon --mkfs failed"
ceph-mon -i a >"$dir/mon.out" 2>&1 || fail "ceph-mon did not start"

osd_uuid=$(cat /proc/sys/kernel/random/uuid)
osd_key=$(ceph-authtool --gen-print-key)
printf '{"cephx_secret": "%s"}\n' "$osd_key" >"$dir/osd-new.json"
osd_id=$(ceph --connect-timeout 30 osd new "$osd_uuid" -i "$dir/osd-new.json" 2>"$dir/osd-new.out") \
  || fail "ceph osd new failed"
[ "$osd_id" = "0" ] || fail "the OSD got id $osd_id, not 0"
ceph-osd -i 0 --mkfs --key "$osd_key" --osd-uuid "$osd_uuid" >"$dir/osd-mkfs.out" 2>&1 || fail "ceph-osd --mkfs failed"
printf '[osd.0]\n\tkey = %s\n' "$osd_key" >>"$keyring"
ceph-osd -i 0 >"$dir/osd.out" 2>&1 || fail "ceph-osd did not start"

ceph --connect-timeout 30 auth get-or-create client.rgw.x mon 'allow rw' osd 'allow rwx' >>"$keyring" \
  2>"$dir/rgw-auth.out" || fail "the gateway's key was not made"
radosgw -n client.rgw.x >"$dir/rgw.out" 2>&1 || fail "radosgw did not start"

endpoint="http://127.0.0.1:$rgw_port"
for i in $(seq 1 600); do
  if [ "$(curl -s -o /dev/null -w '%{http_code}' --max-time 2 "$endpoint/" || true)" = "200" ]; then
    break
  fi
  [ "$i" -eq 600 ] && fail "the gateway did not answer within 60 s"
  sleep 0.1
done

access_key="T$(head -c 9 /dev/urandom | od -An -tx1 | tr -d ' \n' | tr a-f A-F)"
secret_key=$(head -c 30 /dev/urandom | base64 | tr -d '/+=\n' | head -c 40)
radosgw-admin -n client.admin user create --uid=ondrel-test --display-name="Ondrel tests" \
  --access-key="$access_key" --secret-key="$secret_key" >/dev/null 2>"$dir/user.err" \
  || fail "the test user was not made: $(tail -n 3 "$dir/user.err")"

# The bucket, with a request signed by curl (keys in a config file, not on a command line).
bucket="ondrel-test-$(head -c 4 /dev/urandom | od -An -tx1 | tr -d ' \n')"
printf 'user = "%s:%s"\n' "$access_key" "$secret_key" >"$dir/curl-keys"
status=$(curl -s -o "$dir/bucket.out" -w '%{http_code}' --max-time 30 -K "$dir/curl-keys" \
  --aws-sigv4 "aws:amz:us-east-1:s3" -H "x-amz-content-sha256: UNSIGNED-PAYLOAD" -X PUT "$endpoint/$bucket" || true)
rm -f "$dir/curl-keys"
[ "$status" = "200" ] || fail "the bucket was not made (HTTP $status)"

export ONDREL_TEST_S3_ENDPOINT="$endpoint"
export ONDREL_TEST_S3_BUCKET="$bucket"
export ONDREL_TEST_S3_REGION="us-east-1"
export ONDREL_TEST_S3_ACCESS_KEY="$access_key"
export ONDREL_TEST_S3_SECRET_KEY="$secret_key"
echo "with_ceph.sh: Ceph RADOS Gateway on $endpoint, bucket $bucket" >&2
status=0
"$@" || status=$?
exit $status
