#!/usr/bin/env bash
# Starts the local Firebird 3 server when it is not running (there is no
# systemd here) and prints nothing else on success.
#   firebird.sh start   -> exit 0 when the server listens on 127.0.0.1:3050;
#                          prints "started" when this call started it
#   firebird.sh stop    -> stops a server started by fbguard
#   firebird.sh password -> prints the SYSDBA password of this install
set -euo pipefail

listening() { (exec 3<>/dev/tcp/127.0.0.1/3050) 2>/dev/null; }

case "${1:-start}" in
  start)
    if listening; then exit 0; fi
    mkdir -p /run/firebird3.0
    chown firebird:firebird /run/firebird3.0
    runuser -u firebird -- /usr/sbin/fbguard -daemon -forever
    for _ in $(seq 1 100); do
      if listening; then echo started; exit 0; fi
      sleep 0.1
    done
    echo "firebird.sh: the server did not start" >&2
    exit 1
    ;;
  stop)
    pkill -x fbguard 2>/dev/null || true
    pkill -x firebird 2>/dev/null || true
    for _ in $(seq 1 50); do listening || exit 0; sleep 0.1; done
    ;;
  password)
    sed -n 's/^ISC_PASSWORD="\{0,1\}\([^"]*\)"\{0,1\}$/\1/p' /etc/firebird/3.0/SYSDBA.password
    ;;
  *)
    echo "usage: firebird.sh start|stop|password" >&2; exit 2;;
esac
