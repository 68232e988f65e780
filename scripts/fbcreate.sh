#!/usr/bin/env bash
# fbcreate.sh [--collation NAME] TARGET SQLFILE...
# Creates the Firebird database TARGET (default character set ISO8859_1, with
# the collation NAME when given, IT_IT say) on the local server from SQL files
# written in UTF-8, replacing an older one.
# The database is built under a new name and then moved over TARGET, so a
# program still attached to the old file is not disturbed, and a failed build
# leaves the old one in place. The server must be running (firebird.sh start).
# The server runs as the user firebird and writes the file itself: folders
# this script makes for TARGET get the group firebird (and are removed again
# when the creation fails); a folder that already exists is never changed,
# and one the server cannot write in stops the script with a message.
set -euo pipefail
cd "$(dirname "$0")/.."

COLLATION=
if [ "${1:-}" = --collation ]; then
  COLLATION=${2:-}
  shift 2 || true
  # It goes into the statement: a name and nothing else.
  if ! [[ $COLLATION =~ ^[A-Za-z][A-Za-z0-9_]*$ ]]; then
    echo "fbcreate.sh: '$COLLATION' is no collation name" >&2
    exit 2
  fi
fi
if [ $# -lt 2 ]; then
  echo "usage: fbcreate.sh [--collation NAME] TARGET SQLFILE..." >&2
  exit 2
fi
TARGET=$(realpath -m "$1")
shift
DIR=$(dirname "$TARGET")
PASSWORD=$(bash scripts/firebird.sh password)

# The folders missing above TARGET, outermost first, and those this call made.
MISSING=()
d=$DIR
while [ ! -e "$d" ] && [ ! -L "$d" ]; do
  MISSING=("$d" "${MISSING[@]}")
  d=$(dirname "$d")
done
EXISTING=$d
MADE=()
NEW=
finished=
undo() {
  [ -z "$finished" ] || return 0
  if [ -n "$NEW" ]; then rm -f "$NEW"; fi
  local i
  for ((i = ${#MADE[@]} - 1; i >= 0; i--)); do rmdir "${MADE[i]}" 2>/dev/null || true; done
}
trap undo EXIT

for d in "${MISSING[@]}"; do
  # Made by someone else meanwhile: theirs, left as it is.
  if mkdir "$d" 2>/dev/null; then
    MADE+=("$d")
  elif [ ! -d "$d" ]; then
    mkdir "$d"   # reports why
  fi
done

if [ "$(id -u)" -eq 0 ]; then
  if [ ${#MADE[@]} -gt 0 ]; then
    chgrp firebird "${MADE[@]}"
    chmod g+rx "${MADE[@]}"
    if [ "${MADE[-1]}" = "$DIR" ]; then chmod g+w "$DIR"; fi
  fi
  if ! runuser -u firebird -- test -w "$DIR" -a -x "$DIR"; then
    {
      echo "fbcreate.sh: the Firebird server runs as the user firebird and must write in $DIR, which it cannot."
      if [ ${#MADE[@]} -eq 0 ]; then
        echo "  This script changes only folders it makes itself: $DIR is left as it is."
        echo "  Give the user firebird access, for example: chgrp firebird '$DIR' && chmod g+rwx '$DIR'"
        echo "  (every folder above it must let firebird through), or name a database in a folder that"
        echo "  does not exist yet, for example under /var/tmp: this script then makes it for the server."
      else
        echo "  $EXISTING, or a folder above it, keeps it out. This script changes only folders it makes"
        echo "  itself: $EXISTING is left as it is, and the folders made for $DIR are removed again."
        echo "  Name a database in a folder the server can reach, for example under /var/tmp, or let the"
        echo "  user firebird through $EXISTING, for example: chmod o+x '$EXISTING'."
      fi
    } >&2
    exit 1
  fi
fi

NEW="$DIR/.$(basename "$TARGET").$$.new"
rm -f "$NEW"
# The password goes to isql in its input and environment, never on a command line.
if ! {
  printf "SET SQL DIALECT 3;\n"
  printf "CREATE DATABASE '127.0.0.1:%s' USER 'SYSDBA' PASSWORD '%s' PAGE_SIZE 8192 DEFAULT CHARACTER SET ISO8859_1%s;\n" \
    "$NEW" "${PASSWORD//\'/\'\'}" "${COLLATION:+ COLLATION $COLLATION}"
  cat "$@"
} | ISC_USER=SYSDBA ISC_PASSWORD="$PASSWORD" isql-fb -q -b -ch UTF8 >&2; then
  echo "fbcreate.sh: creating $TARGET failed" >&2
  exit 1
fi
mv -f "$NEW" "$TARGET"
finished=1
