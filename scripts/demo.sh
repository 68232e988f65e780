#!/usr/bin/env bash
# The demo: installs what is missing, builds, starts the Firebird server and
# a local update server that offers a newer build, creates a demo shop
# database, writes the settings file and the background text beside the
# program, and starts it.
#   bash scripts/demo.sh        start (on a virtual display when there is none)
#   bash scripts/demo.sh stop   stop what the demo started
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
DEMO=/var/tmp/casvento-demo
BIN="$ROOT/build/bin"
STATE="$ROOT/demo"
DEMO_DISPLAY=:77
FTP_PASSWORD=QTVelmindo47   # the update account's password, as the settings default has it

stop_demo() {
  for f in program ftp xvfb; do
    if [ -f "$STATE/$f.pid" ]; then
      kill "$(cat "$STATE/$f.pid")" 2>/dev/null || true
      rm -f "$STATE/$f.pid"
    fi
  done
}

if [ "${1:-}" = stop ]; then
  stop_demo
  echo "demo stopped"
  exit 0
fi

bash scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target Casvento_Pelmora
mkdir -p "$STATE"
stop_demo

bash scripts/firebird.sh start >/dev/null
mkdir -p "$DEMO"
chown firebird:firebird "$DEMO"
bash scripts/demodb.sh "$DEMO/demo.fdb" >/dev/null

# The update server offers build 5.26; its "installer" only leaves a note.
FTPROOT="$DEMO/ftp"
rm -rf "$FTPROOT"
mkdir -p "$FTPROOT/\\Programma"
cat > "$FTPROOT/\\Programma/Casvento_Pelmora_5.26.exe" <<'INST'
#!/bin/sh
echo "$(date '+%F %T') installer 5.26 started in $(pwd)" >> /var/tmp/casvento-demo/installer.log
exit 0
INST
# Some bulk, so the download takes a few seconds at the server's rate.
head -c 3000000 /dev/urandom | base64 >> "$FTPROOT/\\Programma/Casvento_Pelmora_5.26.exe"
printf '#!/bin/sh\nexit 0\n' > "$FTPROOT/\\Programma/Casvento_Pelmora_5.24.exe"
printf 'demo readme\n' > "$FTPROOT/\\Programma/LEGGIMI.txt"
CASVENTO_FTP_USER=administrator CASVENTO_FTP_PASSWORD=$FTP_PASSWORD \
  setsid /usr/bin/python3 scripts/ftpserver.py --root "$FTPROOT" --port 2149 --rate 400000 \
  --log "$DEMO/ftp.log" > "$DEMO/ftp.out" 2>&1 &
echo $! > "$STATE/ftp.pid"

SYSDBA=$(bash scripts/firebird.sh password)
{
  printf '[Impostazioni]\r\nTerminalIdentification=0\r\n\r\n'
  printf '[DBLOC]\r\nPath=%s\r\nServer=127.0.0.1\r\nPassword=%s\r\n\r\n' "$DEMO/demo.fdb" "$(python3 scripts/scramble.py "$SYSDBA")"
  printf '[FTP]\r\nHost=127.0.0.1\r\nPort=2149\r\nUsername=administrator\r\nPassword=%s\r\n' "$(python3 scripts/scramble.py "$FTP_PASSWORD")"
} > "$BIN/Casvento_Pelmora.Ini"
cp scripts/demo/Casvento_Pelmora_TestoSfondo.rtf "$BIN/"

echo "Demo database: $DEMO/demo.fdb. Codes to try: 1 to 48 (5, 17, 29: all delivered; 11, 23: no orders), 99: unknown."
export LANG=it_IT.UTF-8
if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  echo "Starting the program on $DISPLAY; close it with Shift+Esc."
  "$BIN/Casvento_Pelmora"
  stop_demo
  exit 0
fi

# No display: a virtual one, and a screenshot to look at.
Xvfb "$DEMO_DISPLAY" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
echo $! > "$STATE/xvfb.pid"
for _ in $(seq 1 50); do DISPLAY=$DEMO_DISPLAY xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
DISPLAY=$DEMO_DISPLAY setsid "$BIN/Casvento_Pelmora" > "$STATE/program.log" 2>&1 &
echo $! > "$STATE/program.pid"
sleep 5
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
