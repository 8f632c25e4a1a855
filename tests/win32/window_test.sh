#!/usr/bin/env bash
# The window test of ftpPX.exe under Wine and Xvfb, run inside a private
# network (and mount) namespace by tests/win32/run:
#  1. the names of the build point at nothing: the window "Paginex Download"
#     comes up, a screenshot is kept, the failure box titled "ftpPX" is
#     answered with Return and the program ends with code 0;
#  2. the primary host points at a server that serves the mirror list and
#     then stalls the installer's download after its first 4 KiB: Cancel is
#     clicked while the program waits for more and it ends with code 0;
#  3. at 144 DPI (150%, Wine's HKCU\Control Panel\Desktop LogPixels),
#     against a primary host that accepts and never answers: the client
#     area is 384 x 239, Cancel is clicked at its scaled place, the
#     screenshot ftpPX-window-150.png shows the controls and the font at
#     that scale.
# Usage: window_test.sh <ftpPX.exe> <artifact folder>
set -uo pipefail
exe=$1
artifacts=$2
failures=0
. "$(dirname "$0")/lib.sh"
test_log "$artifacts" window_test
fail() { say "FAIL: $*"; failures=$((failures + 1)); }

# Waits (bounded, so a failure fails instead of hanging) for a window whose
# name matches; prints its id.
find_window() {
  local name=$1 id="" i
  shift
  for i in $(seq 1 300); do
    id=$(xdotool search "$@" --name "$name" 2>/dev/null | head -1)
    [ -n "$id" ] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}

# Waits (bounded) for the process to end; its exit code into $code.
wait_end() {
  local pid=$1 i
  code="still running"
  for i in $(seq 1 300); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      code=$?
      return 0
    fi
    sleep 0.1
  done
  kill "$pid" 2>/dev/null
  return 1
}

# --- 1. failure box answered with Return
wine "$exe" >"$artifacts/run1.out" 2>&1 </dev/null &
pid=$!
if window=$(find_window '^Paginex Download$' --onlyvisible); then
  eval "$(xdotool getwindowgeometry --shell "$window")"
  say "window: ${WIDTH}x${HEIGHT} (with its frame) at $X,$Y"
  [ "$WIDTH" -ge 256 ] && [ "$WIDTH" -le $((256 + 40)) ] && [ "$HEIGHT" -ge 159 ] && [ "$HEIGHT" -le $((159 + 60)) ] ||
    fail "window size ${WIDTH}x${HEIGHT} does not frame a 256 x 159 client area"
else
  fail "no window titled \"Paginex Download\""
fi
# The failure's boxes ("Unable to connect to FTP server", then the failure
# message), each titled "ftpPX" and answered with Return.
boxes=0
while kill -0 "$pid" 2>/dev/null && box=$(find_window '^ftpPX$'); do
  boxes=$((boxes + 1))
  sleep 0.3  # time to paint, for the screenshot only
  [ $boxes = 1 ] && { import -window root "$artifacts/ftpPX-failure.png" 2>>"$log" || fail "no screenshot"; }
  say "box $boxes answered with Return"
  xdotool windowactivate "$box" 2>/dev/null
  xdotool key Return
  for i in $(seq 1 50); do xdotool search --name '^ftpPX$' 2>/dev/null | grep -qx "$box" || break; sleep 0.1; done
  [ $boxes -ge 5 ] && break
done
[ $boxes -ge 1 ] || fail "no message box titled \"ftpPX\""
wait_end "$pid"
[ "$code" = 0 ] && say "ok: failure box answered, exit code 0" || fail "exit code after the failure box: $code"

# --- 2. and 3. Cancel while the primary host does not answer, at 96 DPI
# and at 144 DPI. The form's bounds are pixels at 96 DPI; the system rounds
# as MulDiv does.
scaled() { echo $((($1 * dpi + 48) / 96)); }

cancel_run() {
  local dpi=$1 shot=$2 stall=$3 server pid window width height border caption i
  local stalled=$artifacts/stalled-$dpi
  rm -f "$stalled"
  # "connection": the primary host accepts and never answers. "download":
  # it serves the mirror list naming itself, then sends the first 4 KiB of
  # the installer and nothing more; the file $stalled marks that moment.
  python3 - "$stall" "$stalled" <<'PY' &
import socket, sys, threading, time
stall, marker = sys.argv[1], sys.argv[2]
server = socket.socket()
server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
server.bind(("127.0.0.2", 21))
server.listen(5)
held = []
def session(conn):
    def say(text):
        conn.sendall((text + "\r\n").encode())
    say("220 Ready.")
    data = None
    for raw in conn.makefile("rb"):
        line = raw.decode(errors="replace").rstrip("\r\n")
        word = line.split(" ")[0].upper()
        if word == "PASV":
            data = socket.socket()
            data.bind(("127.0.0.2", 0))
            data.listen(1)
            port = data.getsockname()[1]
            say("227 Entering Passive Mode (127,0,0,2,%d,%d)" % (port >> 8, port & 255))
        elif word == "RETR" and data:
            link, _ = data.accept()
            if line[5:] == "dlListgen.txt":
                say("150 Opening (21 bytes)")
                link.sendall(b"127.0.0.2 setup.exe\r\n")
                link.close()
                say("226 Done.")
            else:
                say("150 Opening (1048576 bytes)")
                link.sendall(b"MZ" + bytes(4094))
                held.append(link)
                open(marker, "w").close()
        else:
            say({"USER": "331 Password please.", "PASS": "230 Logged in.", "TYPE": "200 Type set.",
                 "QUIT": "221 Bye."}.get(word, "502 Not implemented."))
            if word == "QUIT":
                return
while True:
    conn, _ = server.accept()
    if stall == "connection":
        held.append(conn)
        continue
    threading.Thread(target=session, args=(conn,), daemon=True).start()
PY
  server=$!
  wait_listening 127.0.0.2 21 "$server" || fail "$dpi DPI: the FTP server does not listen"
  wine "$exe" >"$artifacts/run-$dpi.out" 2>&1 </dev/null &
  pid=$!
  if window=$(find_window '^Paginex Download$' --onlyvisible); then
    if [ "$stall" = download ]; then
      for i in $(seq 1 300); do [ -e "$stalled" ] && break; sleep 0.1; done
      [ -e "$stalled" ] || fail "$dpi DPI: the download did not start"
    fi
    sleep 1  # time to paint, for the screenshot only
    import -window root "$artifacts/$shot" 2>>"$log" || fail "no screenshot at $dpi DPI"
    eval "$(xdotool getwindowgeometry --shell "$window")"
    width=$(scaled 256)
    height=$(scaled 159)
    say "$dpi DPI: window ${WIDTH}x${HEIGHT} (with its frame) for a ${width} x ${height} client area"
    [ "$WIDTH" -ge "$width" ] && [ "$WIDTH" -le $((width + 40)) ] && [ "$HEIGHT" -ge "$height" ] &&
      [ "$HEIGHT" -le $((height + 60)) ] || fail "$dpi DPI: window size ${WIDTH}x${HEIGHT} does not frame ${width} x ${height}"
    # The frame around the client area: equal sides and bottom, the
    # caption on top. Cancel is at 92,69 and 75 x 25 in the form (app/FTPMain.form).
    border=$(((WIDTH - width) / 2))
    caption=$((HEIGHT - height - border))
    xdotool mousemove $((X + border + $(scaled $((92 + 37))))) $((Y + caption + $(scaled $((69 + 12))))) click 1
    wait_end "$pid"
    [ "$code" = 0 ] && say "ok: Cancel during a stalled $stall at $dpi DPI, exit code 0" ||
      fail "exit code after Cancel at $dpi DPI: $code"
  else
    fail "no window titled \"Paginex Download\" (stalled server, $dpi DPI)"
    kill "$pid" 2>/dev/null
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}

# Sets (or, with "", removes) the user's DPI; programs started afterwards
# see it.
desktop_key='HKCU\Control Panel\Desktop'
set_dpi() {
  if [ -n "$1" ]; then
    wine reg add "$desktop_key" /v LogPixels /t REG_DWORD /d "$1" /f >>"$log" 2>&1 </dev/null
  else
    wine reg delete "$desktop_key" /v LogPixels /f >>"$log" 2>&1 </dev/null
  fi
}

if [ -n "${FTPPX_WINDOW_TEST_HOSTS_DONE:-}" ]; then
  cancel_run 96 ftpPX-window.png download
  # The value as it was, to put back afterwards.
  # (Wine's output goes to a file: a pipe could be held open by its services.)
  wine reg query "$desktop_key" /v LogPixels >"$artifacts/dpi-before.txt" 2>/dev/null </dev/null
  previous=$(awk '/LogPixels/ { print $3 }' "$artifacts/dpi-before.txt")
  if set_dpi 144; then
    cancel_run 144 ftpPX-window-150.png connection
  else
    fail "cannot set 144 DPI"
  fi
  set_dpi "$( [ -n "$previous" ] && echo $((previous)) )"
fi
exit $((failures > 0))
