#!/usr/bin/env bash
# Runs a command against a throw-away PostgreSQL 15 cluster on loopback, then stops and removes
# the cluster. The command finds the cluster in ONDREL_TEST_POSTGRES (a postgresql:// URI of the
# superuser, trust authentication); the service test fixtures then create one database per
# service process or store and drop it at the end.
#
#   tests/server/with_postgres.sh build/tests/server_tests [--gtest_filter=...]
#
# Needs the Debian packages postgresql-15 and libpq-dev (scripts/setup.sh --test). initdb and
# the server refuse to run as root: as root the cluster runs as the package's postgres user.
set -euo pipefail

PG_BIN=/usr/lib/postgresql/15/bin
if [ ! -x "$PG_BIN/initdb" ]; then
  echo "with_postgres.sh: PostgreSQL 15 is not installed (apt-get install postgresql-15)" >&2
  exit 2
fi

dir=$(mktemp -d /tmp/ondrel_pg_XXXXXX)
as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  chown postgres: "$dir"
  as_owner=(runuser -u postgres --)
fi
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')

stop_cluster() {
  "${as_owner[@]}" "$PG_BIN/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap stop_cluster EXIT

"${as_owner[@]}" "$PG_BIN/initdb" -D "$dir/data" -U postgres -A trust -E UTF8 --locale=C.UTF-8 --no-sync \
  >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
"${as_owner[@]}" "$PG_BIN/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
  -o "-k $dir -c listen_addresses=127.0.0.1 -p $port -c fsync=off -c synchronous_commit=off -c max_connections=400" \
  start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }

export ONDREL_TEST_POSTGRES="postgresql://postgres@127.0.0.1:$port"
echo "with_postgres.sh: PostgreSQL 15 on 127.0.0.1:$port" >&2
status=0
"$@" || status=$?
exit $status
