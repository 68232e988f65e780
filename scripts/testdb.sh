#!/usr/bin/env bash
# (Re)creates the test database from tests/fixtures/ and prints the export
# lines that tell the tests where it is. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."

DIR=${CASVENTO_TESTDB_DIR:-/var/tmp/casvento-test}
DB="$DIR/test.fdb"

bash scripts/firebird.sh start >&2
bash scripts/fbcreate.sh "$DB" tests/fixtures/schema.sql tests/fixtures/testdb.sql

echo "export CASVENTO_FB_SERVER=127.0.0.1"
echo "export CASVENTO_FB_PASSWORD='$(bash scripts/firebird.sh password)'"
echo "export CASVENTO_FB_DATABASE=$DB"
