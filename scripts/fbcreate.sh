#!/usr/bin/env bash
# fbcreate.sh TARGET SQLFILE...
# Creates the Firebird database TARGET (default character set ISO8859_1) on
# the local server from SQL files written in UTF-8, replacing an older one.
# The database is built under a new name and then moved over TARGET, so a
# program still attached to the old file is not disturbed, and a failed build
# leaves the old one in place. The server must be running (firebird.sh start).
set -euo pipefail
cd "$(dirname "$0")/.."

if [ $# -lt 2 ]; then
  echo "usage: fbcreate.sh TARGET SQLFILE..." >&2
  exit 2
fi
TARGET=$(realpath -m "$1")
shift
DIR=$(dirname "$TARGET")
PASSWORD=$(bash scripts/firebird.sh password)

# The server runs as the user firebird, which must be able to write there.
mkdir -p "$DIR"
if [ "$(id -u)" -eq 0 ] && [ "$(stat -c %U "$DIR")" != firebird ]; then
  chgrp firebird "$DIR"
  chmod g+rwx "$DIR"
fi

if [ "$(id -u)" -eq 0 ] && ! runuser -u firebird -- test -w "$DIR" -a -x "$DIR"; then
  echo "fbcreate.sh: the Firebird server (user firebird) cannot write in $DIR;" \
    "choose a folder it can reach, for example under /var/tmp" >&2
  exit 1
fi

NEW="$DIR/.$(basename "$TARGET").$$.new"
rm -f "$NEW"
# The password goes to isql in its input and environment, never on a command line.
if ! {
  printf "SET SQL DIALECT 3;\n"
  printf "CREATE DATABASE '127.0.0.1:%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1;\n" \
    "$NEW" "${PASSWORD//\'/\'\'}"
  cat "$@"
} | ISC_USER=SYSDBA ISC_PASSWORD="$PASSWORD" isql-fb -q -b -ch UTF8 >&2; then
  echo "fbcreate.sh: creating $TARGET failed" >&2
  rm -f "$NEW"
  exit 1
fi
mv -f "$NEW" "$TARGET"
