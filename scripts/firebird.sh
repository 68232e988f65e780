#!/usr/bin/env bash
# Starts the local Firebird 3 server when it is not running (there is no
# systemd here) and stops it again, but only when this script started it.
#   firebird.sh start    -> exit 0 when the server listens on 127.0.0.1:3050;
#                           prints "started" when this call started it
#   firebird.sh stop     -> stops the server that "start" started (its guardian's
#                           pid is recorded); a server started otherwise is left
#                           alone, and the call says so and fails
#   firebird.sh password -> prints the SYSDBA password of this install
# start and stop need root: the server runs as the user firebird.
set -euo pipefail

RUNDIR=/run/firebird3.0
SERVER_PID=$RUNDIR/casvento-server.pid   # written by the guardian
GUARD_PID=$RUNDIR/casvento-fbguard.pid   # written here

listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

# The guardian we recorded, when it still runs as a guardian.
recorded_guardian() {
  local pid
  [ -f "$GUARD_PID" ] || return 1
  pid=$(cat "$GUARD_PID")
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = fbguard ] || return 1
  # A guardian that has exited but was not reaped yet is gone too.
  [ "$(awk '{print $3}' "/proc/$pid/stat" 2>/dev/null)" != Z ] || return 1
  echo "$pid"
}

case "${1:-start}" in
  start)
    if listening; then exit 0; fi
    mkdir -p "$RUNDIR"
    chown firebird:firebird "$RUNDIR"
    rm -f "$SERVER_PID" "$GUARD_PID"
    runuser -u firebird -- /usr/sbin/fbguard -daemon -forever -pidfile "$SERVER_PID"
    for _ in $(seq 1 100); do
      if listening && [ -s "$SERVER_PID" ]; then
        # The guardian restarts a server that dies; stopping means stopping it.
        guard=$(awk '{print $4}' "/proc/$(cat "$SERVER_PID")/stat" 2>/dev/null || true)
        if [ -n "$guard" ] && [ "$(cat "/proc/$guard/comm" 2>/dev/null)" = fbguard ]; then
          echo "$guard" > "$GUARD_PID"
          echo started
          exit 0
        fi
      fi
      sleep 0.1
    done
    # Nothing of this attempt is left running: its guardian is the fbguard
    # that was given this script's pid file.
    for d in /proc/[0-9]*; do
      cmd=$(tr '\0' ' ' < "$d/cmdline" 2>/dev/null || true)
      if [[ "$cmd" == "/usr/sbin/fbguard "*"-pidfile $SERVER_PID"* ]]; then
        kill -TERM "${d#/proc/}" 2>/dev/null || true
      fi
    done
    echo "firebird.sh: the server did not start within 10 s (see /var/log/firebird/firebird3.0.log)" >&2
    exit 1
    ;;
  stop)
    if ! guard=$(recorded_guardian); then
      rm -f "$GUARD_PID"
      if listening; then
        echo "firebird.sh: the server on 127.0.0.1:3050 was not started by this script; left running" >&2
        exit 1
      fi
      exit 0
    fi
    # The guardian takes its server down with it.
    kill -TERM "$guard"
    for _ in $(seq 1 100); do
      if ! recorded_guardian >/dev/null && ! listening; then
        rm -f "$GUARD_PID" "$SERVER_PID"
        exit 0
      fi
      sleep 0.1
    done
    echo "firebird.sh: the server (guardian pid $guard) did not stop within 10 s" >&2
    exit 1
    ;;
  password)
    sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password
    ;;
  *)
    echo "usage: firebird.sh start|stop|password" >&2; exit 2;;
esac
