#!/usr/bin/env bash
# (Re)creates the test database from tests/fixtures/ and prints the export
# lines that tell the tests where it is, quoted for eval:
#   eval "$(bash scripts/testdb.sh)"
# The folder is CASVENTO_TESTDB_DIR (default /var/tmp/casvento-test); when it
# exists already, the user firebird must be able to write in it. Safe to run again.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh

DIR=${CASVENTO_TESTDB_DIR:-/var/tmp/casvento-test}
DB="$DIR/test.fdb"

bash scripts/firebird.sh start >&2
bash scripts/fbcreate.sh "$DB" tests/fixtures/schema.sql tests/fixtures/testdb.sql

print_exports CASVENTO_FB_SERVER 127.0.0.1 \
  CASVENTO_FB_PASSWORD "$(bash scripts/firebird.sh password)" \
  CASVENTO_FB_DATABASE "$DB"
