#!/usr/bin/env bash
# (Re)creates the test database from tests/fixtures/testdb.sql and prints the
# export lines that tell the tests where it is. The server must be running
# (scripts/firebird.sh start). Safe to run again: the database is built under
# a new name and then moved over the old one, so a test still attached to the
# old file is not disturbed.
set -euo pipefail
cd "$(dirname "$0")/.."

DIR=${CASVENTO_TESTDB_DIR:-/var/tmp/casvento-test}
DB="$DIR/test.fdb"
PASSWORD=$(bash scripts/firebird.sh password)

bash scripts/firebird.sh start >&2
mkdir -p "$DIR"
chown firebird:firebird "$DIR"
chmod 0770 "$DIR"

NEW="$DIR/test.$$.fdb"
rm -f "$NEW"
# The password goes to isql in its input, never on a command line.
{
  printf "SET SQL DIALECT 3;\n"
  printf "CREATE DATABASE '127.0.0.1:%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\n" \
    "$NEW" "${PASSWORD//\'/\'\'}"
  cat tests/fixtures/testdb.sql
} | ISC_USER=SYSDBA ISC_PASSWORD="$PASSWORD" isql-fb -q -b -ch UTF8 >&2 || {
  echo "testdb.sh: creating the test database failed" >&2
  rm -f "$NEW"
  exit 1
}
mv -f "$NEW" "$DB"

echo "export CASVENTO_FB_SERVER=127.0.0.1"
echo "export CASVENTO_FB_PASSWORD='$PASSWORD'"
echo "export CASVENTO_FB_DATABASE=$DB"
