#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts the Firebird server and
# a local update server that offers a newer build, creates a demo shop
# database, writes the settings file and the background text beside the
# program, and starts it. Run it as root.
#   bash scripts/demo.sh        start (on a virtual display when there is none)
#   bash scripts/demo.sh stop   stop what the demo started, and nothing else
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/common.sh
ROOT=$(pwd)
# The demo's folder and port; tests give others, to run beside a demo.
DEMO=${CASVENTO_DEMO_DIR:-/var/tmp/casvento-demo}
BIN="$ROOT/build/bin"
STATE="$ROOT/demo"
DEMO_DISPLAY=:77
FTP_PORT=${CASVENTO_DEMO_PORT:-2149}

# Whether PID runs; a process that has ended but was not reaped yet counts as
# ended (builtins only: this runs in wait loops).
alive() {
  local state
  { read -r _ _ state _ < "/proc/$1/stat"; } 2>/dev/null || return 1
  [ "$state" != Z ]
}

# The pid that STATE/NAME.pid holds, when it holds one.
pid_of() {
  local pid
  { read -r pid < "$STATE/$1.pid"; } 2>/dev/null || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  echo "$pid"
}

# Whether PID runs the program named COMM (not another that got its number).
runs() {
  local comm
  { read -r comm < "/proc/$1/comm"; } 2>/dev/null || return 1
  [ "$comm" = "$2" ] && alive "$1"
}

# Whether the pid in STATE/NAME.pid still runs the program named COMM.
running() {
  local pid
  pid=$(pid_of "$1") && runs "$pid" "$2"
}

# Sends SIGTERM to what STATE/NAME.pid names and waits up to 10 s for it to end.
# The pid file goes first: a demo that waits for its program in the foreground
# sees it gone and leaves the rest of the stop to this one.
stop_one() {
  local name=$1 comm=$2 pid end
  pid=$(pid_of "$name") || pid=
  rm -f "$STATE/$name.pid"
  if [ -n "$pid" ] && runs "$pid" "$comm"; then
    kill -TERM "$pid" 2>/dev/null || true
    end=$((SECONDS + 10))
    while runs "$pid" "$comm" && [ "$SECONDS" -lt "$end" ]; do sleep 0.1; done
    if runs "$pid" "$comm"; then
      echo "demo: $name (pid $pid) did not end within 10 s; killed" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  fi
}

stop_demo() {
  # The program first: it closes as at Shift+Esc and stores its placement.
  stop_one program Casvento_Pelmor   # /proc/PID/comm keeps 15 characters
  stop_one ftp python3
  stop_one xvfb Xvfb
  if [ -f "$STATE/firebird.started" ]; then
    bash scripts/firebird.sh stop || true
    rm -f "$STATE/firebird.started"
  fi
}

if [ "${1:-}" = stop ]; then
  stop_demo
  echo "demo stopped"
  exit 0
fi

fail() {
  echo "demo.sh: $*" >&2
  exit 1
}

# The demo's display and port must be its own: on a display that someone else
# holds, the program would show on their screen.
check_display_free() {
  local holder
  if holder=$(display_holder "$DEMO_DISPLAY"); then
    fail "the display $DEMO_DISPLAY, which the demo takes for its virtual screen, is in use ($holder)." \
      "End that X server, or run the demo where DISPLAY names a display of yours, and start again."
  fi
}
check_port_free() {
  if port_taken "$FTP_PORT"; then
    fail "the port $FTP_PORT on 127.0.0.1, where the demo's update server listens, is in use" \
      "(see: ss -ltnp 'sport = :$FTP_PORT'). End what holds it and start again."
  fi
}

bash scripts/install-deps.sh
mkdir -p "$STATE"
# A demo that runs already makes way for this one; whatever this start has
# begun is stopped again if it fails on the way.
stop_demo
trap stop_demo EXIT

VIRTUAL=1
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then VIRTUAL=; fi
if [ -n "$VIRTUAL" ]; then check_display_free; fi
check_port_free

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target Casvento_Pelmora

if [ "$(bash scripts/firebird.sh start)" = started ]; then touch "$STATE/firebird.started"; fi
bash scripts/demodb.sh "$DEMO/demo.fdb" >/dev/null

# The update server offers build 5.26; its "installer" only leaves a note.
FTPROOT="$DEMO/ftp"
rm -rf "$FTPROOT"
mkdir -p "$FTPROOT/\\Programma"
cat > "$FTPROOT/\\Programma/Casvento_Pelmora_5.26.exe" <<INST
#!/bin/sh
echo "\$(date '+%F %T') installer 5.26 started in \$(pwd)" >> $(printf %q "$DEMO/installer.log")
exit 0
INST
# Some bulk, so the download takes a few seconds at the server's rate.
head -c 3000000 /dev/urandom | base64 >> "$FTPROOT/\\Programma/Casvento_Pelmora_5.26.exe"
printf '#!/bin/sh\nexit 0\n' > "$FTPROOT/\\Programma/Casvento_Pelmora_5.24.exe"
printf 'demo readme\n' > "$FTPROOT/\\Programma/LEGGIMI.txt"
# A password made up for this run: in the server's environment and, scrambled,
# in the settings file; never on a command line.
FTP_PASSWORD=$(/usr/bin/python3 -c 'import secrets; print(secrets.token_urlsafe(12))')
CASVENTO_FTP_USER=administrator CASVENTO_FTP_PASSWORD=$FTP_PASSWORD \
  setsid /usr/bin/python3 scripts/ftpserver.py --root "$FTPROOT" --port "$FTP_PORT" --rate 400000 \
  --log "$DEMO/ftp.log" > "$DEMO/ftp.out" 2>&1 &
ftp_pid=$!
echo "$ftp_pid" > "$STATE/ftp.pid"
# It prints its port once it listens.
port=
for _ in $(seq 1 100); do
  { read -r port < "$DEMO/ftp.out"; } 2>/dev/null || true
  if [ "$port" = "$FTP_PORT" ] || ! alive "$ftp_pid"; then break; fi
  sleep 0.1
done
if [ "$port" != "$FTP_PORT" ] || ! running ftp python3; then
  stop_one ftp python3
  check_port_free   # taken while the demo was being built
  fail "the update server did not start on 127.0.0.1:$FTP_PORT; its output:
$(tail -n 5 "$DEMO/ftp.out")"
fi

SYSDBA=$(bash scripts/firebird.sh password)
{
  printf '[Impostazioni]\r\nTerminalIdentification=0\r\n\r\n'
  printf '[DBLOC]\r\nPath=%s\r\nServer=127.0.0.1\r\nPassword=%s\r\n\r\n' "$DEMO/demo.fdb" "$(printf '%s\n' "$SYSDBA" | python3 scripts/scramble.py -)"
  printf '[FTP]\r\nHost=127.0.0.1\r\nPort=%s\r\nUsername=administrator\r\nPassword=%s\r\n' "$FTP_PORT" "$(printf '%s\n' "$FTP_PASSWORD" | python3 scripts/scramble.py -)"
} > "$BIN/Casvento_Pelmora.Ini"
cp scripts/demo/Casvento_Pelmora_TestoSfondo.rtf "$BIN/"

echo "Demo database: $DEMO/demo.fdb. Codes to try: 1 to 48 (5, 17, 29: all delivered; 11, 23: no orders), 49: Windows quotes and dashes, 99: unknown."
export LANG=it_IT.UTF-8
# The program runs in the background, its pid kept for stop, in a session of
# its own: a Ctrl+C in the terminal reaches the demo, which ends the program
# first. Bash has what it starts in the background ignore SIGINT; the program
# gets the default back, so that it closes at SIGINT too.
start_program() {
  (trap - INT; exec setsid "$BIN/Casvento_Pelmora") &
  echo $! > "$STATE/program.pid"
}

if [ -z "$VIRTUAL" ]; then
  echo "Starting the program on $DISPLAY; close it with Shift+Esc."
  start_program
  program_pid=$!
  # When it ends, or a signal ends the demo, the rest is stopped too; unless a
  # stop or a new start has taken the program's pid file: that one stops it.
  end_foreground() {
    if [ "$(pid_of program)" = "$program_pid" ]; then stop_demo; fi
  }
  trap end_foreground EXIT
  trap 'exit 129' HUP
  trap 'exit 130' INT
  trap 'exit 143' TERM
  status=0
  wait "$program_pid" || status=$?
  exit "$status"
fi

# No display: a virtual one, and a screenshot to look at.
Xvfb "$DEMO_DISPLAY" -screen 0 1280x800x24 -nolisten tcp > "$STATE/xvfb.log" 2>&1 &
xvfb_pid=$!
echo "$xvfb_pid" > "$STATE/xvfb.pid"
# Up when the display answers and its lock file names our server, not another
# one that took the display while the demo was being built.
up=
for _ in $(seq 1 100); do
  alive "$xvfb_pid" || break
  lock=
  { read -r lock < "/tmp/.X${DEMO_DISPLAY#:}-lock"; } 2>/dev/null || true
  if [ "$lock" = "$xvfb_pid" ] && running xvfb Xvfb && DISPLAY=$DEMO_DISPLAY xdpyinfo >/dev/null 2>&1; then
    up=1
    break
  fi
  sleep 0.1
done
if [ -z "$up" ]; then
  stop_one xvfb Xvfb
  check_display_free
  fail "the virtual display $DEMO_DISPLAY did not come up; see $STATE/xvfb.log"
fi
DISPLAY=$DEMO_DISPLAY start_program > "$STATE/program.log" 2>&1
sleep 5
running program Casvento_Pelmor || fail "the program ended at once; see $STATE/program.log"
DISPLAY=$DEMO_DISPLAY import -window root "$STATE/screenshot.png"
cat <<MSG
The program runs on the virtual display $DEMO_DISPLAY (there is no display here).
  screenshot:        $STATE/screenshot.png (it shows the offer of the newer build)
  answer the offer:  DISPLAY=$DEMO_DISPLAY xdotool key Return        (Yes is the first button)
                     a box says when the download has completed: Return again to close it
  type a code:       DISPLAY=$DEMO_DISPLAY xdotool type 42 && DISPLAY=$DEMO_DISPLAY xdotool key Return
  new screenshot:    DISPLAY=$DEMO_DISPLAY import -window root $STATE/screenshot.png
  close the program: DISPLAY=$DEMO_DISPLAY xdotool key shift+Escape  (a downloaded installer then
                     starts and notes it in $DEMO/installer.log)
  stop the demo:     bash scripts/demo.sh stop
MSG
trap - EXIT
