#!/usr/bin/env bash
# The scripts' guards: fbcreate.sh changes only folders it makes, testdb.sh's
# export lines survive eval, demo.sh refuses a display or port that is taken.
# Runs as root (as CI does); needs the Firebird server on 127.0.0.1:3050.
set -uo pipefail
SRC=$(cd "$(dirname "$0")/../.." && pwd)
. "$SRC/scripts/common.sh"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
pass() { echo "PASS: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  echo "FAIL: run as root (fbcreate.sh and demo.sh act as root)"
  exit 1
fi

TMP=$(mktemp -d /var/tmp/casvento-scripts-test.XXXXXX)
chmod 711 "$TMP"   # the server must get through to the folders made below
PIDS=()
LOCK=    # a lock file of ours while it exists
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill -TERM "$pid" 2>/dev/null; wait "$pid" 2>/dev/null; done
  if [ -n "$LOCK" ]; then rm -f "$LOCK"; fi
  rm -rf "$TMP"
}
trap cleanup EXIT

# owner, group and mode of a path
describe() { stat -c '%U %G %a' "$1"; }

# --- fbcreate.sh ----------------------------------------------------------

# An existing folder of root's, which the server cannot write in: left as it is.
for mode in 700 755 2750; do
  dir="$TMP/root-$mode"
  mkdir "$dir"
  chmod "$mode" "$dir"
  before=$(describe "$dir")
  err=$(bash "$SRC/scripts/fbcreate.sh" "$dir/x.fdb" /dev/null 2>&1)
  rc=$?
  after=$(describe "$dir")
  if [ "$rc" -eq 1 ] && [ "$before" = "$after" ] && [ -z "$(ls -A "$dir")" ] &&
    [[ "$err" == *"cannot"*"$dir"* ]] && [[ "$err" == *"changes only folders it makes itself"* ]] &&
    [[ "$err" == *"chgrp firebird '$dir' && chmod g+rwx '$dir'"* ]]; then
    pass "fbcreate.sh leaves root's folder ($mode) as it was and says how to give access"
  else
    fail "fbcreate.sh in root's folder ($mode): exit $rc, '$before' became '$after', contents '$(ls -A "$dir")', message: $err"
  fi
done

# Folders it makes under one that keeps the server out: removed again.
dir="$TMP/closed"
mkdir -m 700 "$dir"
before=$(describe "$dir")
err=$(bash "$SRC/scripts/fbcreate.sh" "$dir/new/sub/x.fdb" /dev/null 2>&1)
rc=$?
if [ "$rc" -eq 1 ] && [ "$before" = "$(describe "$dir")" ] && [ ! -e "$dir/new" ] && [[ "$err" == *"$dir, or a folder above it, keeps it out"* ]]; then
  pass "fbcreate.sh removes the folders it made when the server cannot reach them"
else
  fail "fbcreate.sh under a closed folder: exit $rc, '$before' became '$(describe "$dir")', new/ $( [ -e "$dir/new" ] && echo left || echo removed), message: $err"
fi

# A folder it makes gets the group firebird; run twice, it replaces the database.
if (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; then
  dir="$TMP/open"
  mkdir -m 755 "$dir"
  echo "CREATE TABLE T (N INTEGER); COMMIT;" > "$TMP/t.sql"
  ok=1
  for run in 1 2; do
    if ! err=$(bash "$SRC/scripts/fbcreate.sh" "$dir/made/x.fdb" "$TMP/t.sql" 2>&1); then
      ok=
      fail "fbcreate.sh in a new folder (run $run): $err"
    fi
  done
  made=$(stat -c '%G %A' "$dir/made" 2>/dev/null)
  if [ -n "$ok" ] && [ -f "$dir/made/x.fdb" ] && [[ "$made" == "firebird d"???rwx* ]] && [ "$(describe "$dir")" = "root root 755" ] &&
    [ "$(ls -A "$dir/made")" = x.fdb ]; then
    pass "fbcreate.sh makes the folder for the server and runs again"
  elif [ -n "$ok" ]; then
    fail "fbcreate.sh in a new folder: made '$made', parent '$(describe "$dir")', contents '$(ls -A "$dir/made")'"
  fi

  # The database's default collation, which a text column declared without one takes.
  echo "CREATE TABLE T (S VARCHAR(5)); COMMIT;" > "$TMP/s.sql"
  password=$(bash "$SRC/scripts/firebird.sh" password)
  for row in "|ISO8859_1" "--collation IT_IT|IT_IT"; do
    opts=${row%%|*}
    rm -f "$dir/made/c.fdb"
    # shellcheck disable=SC2086 # the options are words
    if ! err=$(bash "$SRC/scripts/fbcreate.sh" $opts "$dir/made/c.fdb" "$TMP/s.sql" 2>&1); then
      fail "fbcreate.sh $opts: $err"
      continue
    fi
    got=$(printf "SET LIST ON; SELECT TRIM(c.RDB\$COLLATION_NAME) AS C FROM RDB\$RELATION_FIELDS r JOIN RDB\$FIELDS f ON f.RDB\$FIELD_NAME = r.RDB\$FIELD_SOURCE JOIN RDB\$COLLATIONS c ON c.RDB\$CHARACTER_SET_ID = f.RDB\$CHARACTER_SET_ID AND c.RDB\$COLLATION_ID = COALESCE(r.RDB\$COLLATION_ID, f.RDB\$COLLATION_ID) WHERE r.RDB\$RELATION_NAME = 'T';\n" |
      ISC_USER=SYSDBA ISC_PASSWORD="$password" isql-fb -q "127.0.0.1:$dir/made/c.fdb" 2>&1 | awk '$1 == "C" { print $2 }')
    if [ "$got" = "${row#*|}" ]; then
      pass "fbcreate.sh ${opts:-without options} gives text columns the collation ${row#*|}"
    else
      fail "fbcreate.sh ${opts:-without options}: the column's collation is '$got', not ${row#*|}"
    fi
  done
  rm -f "$dir/made/c.fdb"
  err=$(bash "$SRC/scripts/fbcreate.sh" --collation "IT_IT; DROP DATABASE" "$dir/made/c.fdb" "$TMP/s.sql" 2>&1)
  rc=$?
  if [ "$rc" -eq 2 ] && [ ! -e "$dir/made/c.fdb" ] && [[ "$err" == *"no collation name"* ]]; then
    pass "fbcreate.sh takes nothing but a name for the collation"
  else
    fail "fbcreate.sh --collation with a statement in it: exit $rc, database $( [ -e "$dir/made/c.fdb" ] && echo made || echo not made), message: $err"
  fi
else
  fail "the Firebird server does not listen on 127.0.0.1:3050 (bash scripts/test.sh starts it)"
fi

# --- testdb.sh's export lines ---------------------------------------------

SENTINEL="$TMP/ran"
passwords=(
  "it's"
  "two words"
  "\$(touch $SENTINEL)"
  "\`touch $SENTINEL\`"
  'back\slash\'
  "all' \$(touch $SENTINEL) \\ \"of\"; them"
  $'line\nbreak'
  "Perché*?[a]~"
  "-n"
  "--x=%s"
)
for pw in "${passwords[@]}"; do
  lines=$(print_exports CASVENTO_FB_SERVER 127.0.0.1 CASVENTO_FB_PASSWORD "$pw" CASVENTO_FB_DATABASE "$TMP/a b/test.fdb")
  got=$(env -i bash -c 'eval "$1" && printf "%s|%s|%s" "$CASVENTO_FB_SERVER" "$CASVENTO_FB_PASSWORD" "$CASVENTO_FB_DATABASE"' _ "$lines" 2>&1)
  if [ "$got" = "127.0.0.1|$pw|$TMP/a b/test.fdb" ] && [ ! -e "$SENTINEL" ]; then
    pass "the export lines give back $(printf %q "$pw")"
  else
    fail "the export lines for $(printf %q "$pw") gave '$got'$( [ -e "$SENTINEL" ] && echo ' and ran a command')"
  fi
  rm -f "$SENTINEL"
done

# --- demo.sh's display and port -------------------------------------------

# A display number that nothing holds, for the lock file cases.
free=
for n in $(seq 150 199); do
  if [ ! -e "/tmp/.X$n-lock" ] && [ ! -e "/tmp/.X11-unix/X$n" ] && ! display_holder ":$n" >/dev/null; then free=$n; break; fi
done
[ -n "$free" ] || { echo "FAIL: no free display between :150 and :199"; exit 1; }
sleep 600 &
live=$!
PIDS+=("$live")
sh -c 'exit 0' &
dead=$!
wait "$dead"
# lock file content|taken?
for row in "$live|yes" "      $live|yes" "$dead|no" "garbage|no"; do
  LOCK=/tmp/.X$free-lock
  printf '%s\n' "${row%|*}" > "$LOCK"
  if display_holder ":$free" >/dev/null; then taken=yes; else taken=no; fi
  rm -f "$LOCK"
  LOCK=
  if [ "$taken" = "${row#*|}" ]; then
    pass "a lock file holding '${row%|*}' counts as taken: $taken"
  else
    fail "a lock file holding '${row%|*}' counts as taken: $taken"
  fi
done

# A real X server: taken while it runs, free once it has ended.
exec {fd}< <(exec Xvfb -displayfd 1 -nolisten tcp 2>/dev/null)
xvfb=$!
PIDS+=("$xvfb")
read -r -t 10 own <&"$fd"
own=":$own"
if holder=$(display_holder "$own"); then pass "the display $own of a running Xvfb is taken ($holder)"; else fail "the display $own of a running Xvfb counts as free"; fi

# Port: free, then held by a listener on 127.0.0.1 and on every address.
for address in 127.0.0.1 0.0.0.0; do
  exec {pfd}< <(exec /usr/bin/python3 -c '
import socket, sys, time
s = socket.socket(); s.bind((sys.argv[1], 0)); s.listen()
print(s.getsockname()[1], flush=True); time.sleep(600)' "$address")
  PIDS+=("$!")
  read -r -t 10 port <&"$pfd"
  if port_taken "$port"; then pass "a port held on $address is taken"; else fail "port $port held on $address counts as free"; fi
  kill -TERM "$!" 2>/dev/null
  wait "$!" 2>/dev/null
  if ! port_taken "$port"; then pass "a port counts as free once its listener has ended"; else fail "port $port counts as taken after its listener ended"; fi
done

# demo.sh on a display of one's own, in a copy of the scripts whose build,
# packages, Firebird and database are stand-ins (the update server is real, on
# a port and in a folder of the test's, beside any demo of this machine):
# stop and a second start end the program, before the update server; Firebird
# is stopped only when the demo started it.
OWN="$TMP/own"
mkdir -p "$OWN/build/bin" "$OWN/stubs" "$OWN/src/frame"
cp -r "$SRC/scripts" "$OWN/"
cp "$SRC/src/frame/unscramble.h" "$OWN/src/frame/"   # the scrambler's keys
FBLOG="$TMP/firebird.events"
printf '#!/bin/sh\nexit 0\n' > "$OWN/stubs/cmake"
printf '#!/bin/sh\nexit 0\n' > "$OWN/scripts/install-deps.sh"
printf '#!/bin/sh\nexit 0\n' > "$OWN/scripts/demodb.sh"
chmod +x "$OWN/stubs/cmake"
# Waits up to 30 s for the program's events to count N lines "WHAT PID ...".
events() { grep -c "^$1 " "$PROGLOG" 2>/dev/null; }
await() {
  local end=$((SECONDS + 30))
  until [ "$(events "$1")" = "$2" ] || [ "$SECONDS" -ge "$end" ]; do sleep 0.1; done
}
DEMOPORT=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
# what the Firebird script's start says|times the demo stops Firebird (at the restart and at stop)
for row in "started|2" "running|0"; do
  printf '#!/bin/sh\ncase $1 in start) echo %s ;; stop) echo stop >> "%s" ;; password) echo pw ;; esac\n' \
    "${row%|*}" "$FBLOG" > "$OWN/scripts/firebird.sh"
  PROGLOG="$TMP/program-${row%|*}.events"
  rm -f "$FBLOG"
  cat > "$OWN/build/bin/Casvento_Pelmora" <<STUB
#!/bin/bash
# It notes whether the update server still listens when it is told to close.
trap 'if (exec 3<>/dev/tcp/127.0.0.1/$DEMOPORT) 2>/dev/null; then w=before; else w=after; fi
  echo "closed \$\$ \$w" >> "$PROGLOG"; kill \$s; exit 0' TERM
sleep 600 &
s=\$!
echo "up \$\$ -" >> "$PROGLOG"
wait
STUB
  chmod +x "$OWN/build/bin/Casvento_Pelmora"
  demos=()
  for run in 1 2; do
    (cd / && DISPLAY=$own PATH="$OWN/stubs:$PATH" CASVENTO_DEMO_PORT=$DEMOPORT CASVENTO_DEMO_DIR="$TMP/own-demo" \
      exec setsid bash "$OWN/scripts/demo.sh" >> "$TMP/own.out" 2>&1) &
    demos+=("$!")
    PIDS+=("$!")
    await up "$run"
  done
  await closed 1
  first=$(awk '$1 == "up" { print $2; exit }' "$PROGLOG")
  ftp=$(cat "$OWN/demo/ftp.pid" 2>/dev/null)
  out=$(bash "$OWN/scripts/demo.sh" stop 2>&1)
  await closed 2
  sleep 0.5   # the first demo's script and the update server are reaped
  alive_left=
  for pid in $(awk '$1 == "up" { print $2 }' "$PROGLOG") "${demos[@]}" $ftp; do
    if [ -d "/proc/$pid" ] && [ "$(cut -d' ' -f3 "/proc/$pid/stat")" != Z ]; then alive_left+=" $pid"; fi
  done
  fbstops=$(grep -c stop "$FBLOG" 2>/dev/null)
  if [ "$(events up)" = 2 ] && [ "$(events closed)" = 2 ] && grep -q "^closed $first before$" "$PROGLOG" && [ "$(grep -c ' before$' "$PROGLOG")" = 2 ] &&
    [ -z "$alive_left" ] && ! port_taken "$DEMOPORT" && [ "${fbstops:-0}" = "${row#*|}" ] && [ "$out" = "demo stopped" ]; then
    pass "demo.sh on one's own display: a second start and stop end the program first (Firebird ${row%|*})"
  else
    fail "demo.sh on one's own display (Firebird ${row%|*}): events '$(tr '\n' ' ' < "$PROGLOG")'," \
      "still running:${alive_left:- none}, Firebird stopped ${fbstops:-0} times, stop said '$out'; output: $(tail -n 5 "$TMP/own.out")"
  fi
  # what a failed check left running
  for pid in "${demos[@]}" $(awk '$1 == "up" { print $2 }' "$PROGLOG"); do kill -TERM "$pid" 2>/dev/null; done
done
bash "$OWN/scripts/demo.sh" stop >/dev/null 2>&1   # what a failed check left

# demo.sh itself, in a copy of the scripts, so that its start stops no demo of
# this tree: with :77 taken it refuses before building anything; with a display
# of its own and 2149 taken it refuses too.
COPY="$TMP/copy"
mkdir -p "$COPY"
cp -r "$SRC/scripts" "$COPY/"
if ! display_holder :77 >/dev/null; then
  Xvfb :77 -nolisten tcp >/dev/null 2>&1 &
  PIDS+=("$!")
  for _ in $(seq 1 100); do display_holder :77 >/dev/null && break; sleep 0.1; done
fi
if ! port_taken 2149; then
  exec {dfd}< <(exec /usr/bin/python3 -c '
import socket, time
s = socket.socket(); s.bind(("127.0.0.1", 2149)); s.listen()
print("up", flush=True); time.sleep(600)')
  PIDS+=("$!")
  read -r -t 10 _ <&"$dfd"
fi
# display to use|what the refusal names
for row in "|the display :77, which the demo takes for its virtual screen, is in use" \
  "$own|the port 2149 on 127.0.0.1, where the demo's update server listens, is in use"; do
  err=$(cd / && DISPLAY=${row%%|*} timeout 120 bash "$COPY/scripts/demo.sh" 2>&1 >/dev/null)
  rc=$?
  left=$(ls -A "$COPY/demo" 2>/dev/null)
  if [ "$rc" -eq 1 ] && [[ "$err" == *"${row#*|}"* ]] && [ -z "$left" ] && [ ! -e "$COPY/build" ]; then
    pass "demo.sh refuses: ${row#*|}"
  else
    fail "demo.sh with DISPLAY='${row%%|*}': exit $rc, left '$left', message: $err"
  fi
done

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
