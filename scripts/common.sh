# Helpers that the scripts source (and tests/scripts call on their own).

# print_exports NAME VALUE [NAME VALUE]...
# Prints "export NAME=VALUE" lines that eval gives back to the letter,
# whatever VALUE holds (quotes, blanks, $(...), backslashes, new lines).
print_exports() {
  while [ $# -ge 2 ]; do
    printf 'export %s=%q\n' "$1" "$2"
    shift 2
  done
}

# display_holder :N
# Succeeds when an X server holds display :N, and then prints what holds it:
# a lock file naming a live process, or a socket that takes connections.
display_holder() {
  local n=${1#:} pid
  n=${n%%.*}
  if { read -r pid < "/tmp/.X$n-lock"; } 2>/dev/null && [[ "$pid" =~ ^[0-9]+$ ]] && [ -d "/proc/$pid" ]; then
    echo "the process $pid, named in /tmp/.X$n-lock"
    return 0
  fi
  /usr/bin/python3 - "$n" <<'PY'
import socket, sys
path = "/tmp/.X11-unix/X" + sys.argv[1]
for address, name in (("\0" + path, "the abstract socket @" + path), (path, "the socket " + path)):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.connect(address)
    except OSError:
        continue
    finally:
        s.close()
    print("a server that answers on " + name)
    sys.exit(0)
sys.exit(1)
PY
}

# port_taken PORT
# Succeeds when a server cannot bind 127.0.0.1:PORT because something holds it.
port_taken() {
  /usr/bin/python3 - "$1" <<'PY'
import socket, sys
s = socket.socket()
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)  # as servers do: a closed one's TIME_WAIT is no hold
try:
    s.bind(("127.0.0.1", int(sys.argv[1])))
except OSError:
    sys.exit(0)
sys.exit(1)
PY
}
