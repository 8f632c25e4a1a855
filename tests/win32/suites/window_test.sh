#!/usr/bin/env bash
# The window test of ftpPX.exe under Wine and Xvfb, run inside a private
# network (and mount) namespace by tests/win32/run:
#  1. the names of the build point at nothing: the window "Paginex Download"
#     comes up, a screenshot is kept, the failure box titled "ftpPX" is
#     answered with Return and the program ends with code 1603;
#  2. the primary host points at a server that serves the mirror list and
#     then stalls the installer's download after its first 4 KiB: Cancel is
#     clicked while the program waits for more and it ends with code 1602, the
#     server asked for nothing after RETR;
#  3. under a window manager (openbox), against a primary host that accepts
#     and never answers, each key in a fresh run: Space, Return, Escape and
#     Alt+F4 end the run with code 1602 at once: the server is sent nothing
#     after the key (the window's keyboard focus is on Cancel;
#     ftpPX-window-focus.png shows its cue; the rows go to keys.txt);
#  4. the close box of the window's frame during the stalled download ends
#     the run with code 1602, and the server is asked for nothing more;
#  5. at 144 DPI (150%, Wine's HKCU\Control Panel\Desktop LogPixels),
#     during the stalled download: the client area is 384 x 239, Cancel is
#     clicked at its scaled place, the screenshot ftpPX-window-144dpi.png shows
#     the controls and the system's message font at that scale;
#  6. a second run while the first's window waits: it ends with 1618 and
#     no window of its own, the first one's window comes to the front;
#  6b. in German, Japanese and Arabic at 96 and 144 DPI: the title, Cancel and
#     the status text in the language, every text's extent within its control,
#     each of their characters with a glyph in the message font (glyphs_drawn.exe);
#  7. ftpPX.exe /quiet started with start /wait from cmd on a terminal
#     writes its lines to that console (console.txt).
#  8. ftpPX.exe --help started as a double click starts it, with no
#     console and no standard handles (start_detached.exe): its options in
#     a message box titled "ftpPX" (read by box_text.exe), which Return
#     closes, and exit code 0; an unknown option shows no box and ends by
#     itself with 1639.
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
  local name=$1 id=""
  shift
  window_named() { id=$(xdotool search "$@" --name "$name" 2>/dev/null | head -1); [ -n "$id" ]; }
  wait_until 30 window_named "$@" && echo "$id"
}

# wait_end <pid>: waits for the process to end, bounded only as a guard
# against a hang; its exit code into $code, or "running" when it did not
# end (it is ended then).
wait_end() {
  local pid=$1
  code=running
  ended() { ! kill -0 "$1" 2>/dev/null; }
  if wait_until 30 ended "$pid"; then
    wait "$pid"
    code=$?
    return 0
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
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
  box_gone() { ! xdotool search --name '^ftpPX$' 2>/dev/null | grep -qx "$1"; }
  wait_until 30 box_gone "$box" || { fail "box $boxes is still there after Return"; break; }
  [ $boxes -ge 5 ] && break
done
[ $boxes -ge 1 ] || fail "no message box titled \"ftpPX\""
wait_end "$pid"
# 1603, nothing installed (its low 8 bits as the wine process's status).
[ "$code" = $((1603 % 256)) ] && say "ok: failure box answered, exit code 1603" || fail "exit code after the failure box: $code"

# --- 2. to 5. A stalled server: "connection" accepts and never answers;
# "download" serves the mirror list naming itself, then sends the first
# 4 KiB of the installer and nothing more ($stalled marks that moment). The
# commands it receives go, a line each, to $commands; "connection" also
# notes each connection it takes there, and records what arrives on it.
# serve <stall>: starts it as $server, and waits until it listens.
serve() {
  local stall=$1
  stalled=$artifacts/stalled
  commands=$artifacts/commands
  rm -f "$stalled"
  : >"$commands"
  python3 - "$stall" "$stalled" "$commands" <<'PY' &
import socket, sys, threading, time
stall, marker, commands = sys.argv[1], sys.argv[2], sys.argv[3]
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
        with open(commands, "a") as log:
            log.write(line + "\n")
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
def silent(conn):
    try:
        for raw in conn.makefile("rb"):
            with open(commands, "a") as log:
                log.write(raw.decode(errors="replace").rstrip("\r\n") + "\n")
    except ConnectionResetError:
        pass  # the program's sockets close with a reset
while True:
    conn, _ = server.accept()
    if stall == "connection":
        held.append(conn)
        with open(commands, "a") as log:
            log.write("connection\n")
        open(marker, "w").close()
        threading.Thread(target=silent, args=(conn,), daemon=True).start()
        continue
    threading.Thread(target=session, args=(conn,), daemon=True).start()
PY
  server=$!
  wait_listening 127.0.0.2 21 "$server" || fail "the FTP server does not listen"
}
unserve() {
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
}

# Waits (bounded) for the stalled server's mark: the program is waiting.
wait_stalled() { wait_until 30 test -e "$stalled"; }

# The form's bounds are pixels at 96 DPI; the system rounds as MulDiv does.
scaled() { echo $((($1 * dpi + 48) / 96)); }

# Reads the window's geometry and its frame: the client area is
# $width x $height, the sides and bottom $border, the caption (with the top
# border) $caption.
frame() {
  eval "$(xdotool getwindowgeometry --shell "$1")"
  width=$(scaled 256)
  height=$(scaled 159)
  border=$(((WIDTH - width) / 2))
  caption=$((HEIGHT - height - border))
}

cancel_run() {
  local shot=$2 stall=$3 pid window
  dpi=$1
  serve "$stall"
  wine "$exe" >"$artifacts/run-$dpi.out" 2>&1 </dev/null &
  pid=$!
  if window=$(find_window '^Paginex Download$' --onlyvisible); then
    wait_stalled || fail "$dpi DPI: the program does not wait on the server"
    sleep 1  # time to paint, for the screenshot only
    import -window root "$artifacts/$shot" 2>>"$log" || fail "no screenshot at $dpi DPI"
    frame "$window"
    say "$dpi DPI: window ${WIDTH}x${HEIGHT} (with its frame) for a ${width} x ${height} client area"
    [ "$WIDTH" -ge "$width" ] && [ "$WIDTH" -le $((width + 40)) ] && [ "$HEIGHT" -ge "$height" ] &&
      [ "$HEIGHT" -le $((height + 60)) ] || fail "$dpi DPI: window size ${WIDTH}x${HEIGHT} does not frame ${width} x ${height}"
    # Cancel is at 92,69 and 75 x 25 in the form (app/FTPMain.form).
    xdotool mousemove $((X + border + $(scaled $((92 + 37))))) $((Y + caption + $(scaled $((69 + 12))))) click 1
    wait_end "$pid"
    [ "$code" = $((1602 % 256)) ] && say "ok: Cancel during a stalled $stall at $dpi DPI, exit code 1602" ||
      fail "exit code after Cancel at $dpi DPI: $code"
    [ "$(tail -n 1 "$commands")" = "RETR setup.exe" ] ||
      fail "Cancel at $dpi DPI: the server was asked for more: $(tr '\n' ' ' <"$commands")"
  else
    fail "no window titled \"Paginex Download\" (stalled server, $dpi DPI)"
    kill "$pid" 2>/dev/null
  fi
  unserve
}

# The window in German, Japanese and Arabic during the stalled download:
# its title, Cancel and the status text in the language, each text's extent
# (the program's own measurement with GetTextExtentPoint32W, written with
# FTPPX_TRACE_VIEW=1) within its control, a screenshot per language and
# DPI; Cancel at its place (mirrored in Arabic) ends the run with 1602.
# language_run <dpi> <tag> <title> <Cancel> <status text's end>
language_run() {
  local tag=$2 title=$3 cancel=$4 progress=$5 out pid window x name
  dpi=$1
  out=$artifacts/run-$tag-$dpi.out
  serve download
  FTPPX_TRACE_VIEW=1 wine "$exe" /language "$tag" >"$out" 2>&1 </dev/null &
  pid=$!
  if window=$(find_window 'Paginex' --onlyvisible); then
    name=$(xdotool getwindowname "$window" 2>/dev/null)
    [ "$name" = "$title" ] || fail "$tag $dpi DPI: the window is titled \"$name\", not \"$title\""
    wait_stalled || fail "$tag $dpi DPI: the program does not wait on the server"
    shows_texts() { grep -q "btnClose text \"$cancel\"" "$out" && grep -q "$progress\"" "$out"; }
    wait_until 30 shows_texts || fail "$tag $dpi DPI: no \"$cancel\" or status text \"...$progress\": $(cat "$out")"
    sleep 1  # time to paint, for the screenshot only
    import -window root "$artifacts/ftpPX-window-$tag-${dpi}dpi.png" 2>>"$log" || fail "no screenshot ($tag, $dpi DPI)"
    [ "$(grep -c ' extent ' "$out")" -ge 3 ] || fail "$tag $dpi DPI: the texts were not measured: $(cat "$out")"
    ! grep -q ' clipped' "$out" || fail "$tag $dpi DPI: a text does not fit its control: $(grep ' clipped' "$out")"
    # The texts' characters have glyphs in the window's font (not boxes).
    missing=$(wine "$(dirname "$exe")/glyphs_drawn.exe" "$title$cancel$progress" 2>>"$log" </dev/null | tr -d '\r' | tr '\n' ' ')
    [ $? = 0 ] && [ -z "$missing" ] || fail "$tag $dpi DPI: the font has no glyph for $missing"
    frame "$window"
    x=$(scaled $((92 + 37)))
    [ "$tag" = ar ] && x=$((width - x))
    xdotool mousemove $((X + border + x)) $((Y + caption + $(scaled $((69 + 12))))) click 1
    wait_end "$pid"
    [ "$code" = $((1602 % 256)) ] && say "ok: $tag at $dpi DPI: \"$title\", \"$cancel\", Cancel ends with 1602" ||
      fail "$tag $dpi DPI: exit code after Cancel: $code"
  else
    fail "no window ($tag, $dpi DPI)"
    kill "$pid" 2>/dev/null
  fi
  unserve
}
languages_run() {
  language_run "$1" de "Paginex-Download" "Abbrechen" " von 1048576 geladen"
  language_run "$1" ja "Paginex のダウンロード" "キャンセル" " / 1048576 読み込み済み"
  language_run "$1" ar "تنزيل Paginex" "إلغاء" " من 1048576"
}

# 3. Each key in a fresh run, under a window manager, while the program
# waits for the server that says nothing: the window has the keyboard's
# focus on its Cancel button, and the key ends the run with code 1602 at once:
# the server took one connection and was sent nothing on it. The waits are
# bounded only as a guard against a hang. One row each in keys.txt.
key_run() {
  local key=$1 pid window result
  serve connection
  wine "$exe" >"$artifacts/run-key.out" 2>&1 </dev/null &
  pid=$!
  result="no window"
  if window=$(find_window '^Paginex Download$' --onlyvisible); then
    wait_stalled || fail "$key: the program does not wait on the server"
    has_focus() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$1" ]; }
    wait_until 30 has_focus "$window" || fail "$key: the window does not get the keyboard focus"
    [ "$key" = space ] && { sleep 0.5; import -window root "$artifacts/ftpPX-window-focus.png" 2>>"$log"; }
    xdotool key "$key"
    if wait_end "$pid"; then
      result="ends (exit code $code)"
      [ "$code" = $((1602 % 256)) ] || fail "$key: exit code $code"
      [ "$(cat "$commands")" = connection ] ||
        fail "$key: the server saw more than one silent connection: $(tr '\n' ' ' <"$commands")"
    else
      result=nothing
      fail "$key: the run goes on"
    fi
  else
    fail "$key: no window"
    kill "$pid" 2>/dev/null
  fi
  say "key $key: $result"
  echo "$key|$result" >>"$artifacts/keys.txt"
  unserve
}

# 4. The close box during a download: the run ends with code 1602 and nothing
# more is asked of the server (no QUIT, no other fetch), so no installer
# can start.
close_box_run() {
  local pid window
  dpi=96
  serve download
  wine "$exe" >"$artifacts/run-close.out" 2>&1 </dev/null &
  pid=$!
  if window=$(find_window '^Paginex Download$' --onlyvisible) && wait_stalled; then
    frame "$window"
    # The close box: the caption's last button, a square of its height.
    xdotool mousemove $((X + WIDTH - border - (caption - border) / 2 - 2)) $((Y + border + (caption - border) / 2)) click 1
    if wait_end "$pid" && [ "$code" = $((1602 % 256)) ]; then
      if [ "$(tail -n 1 "$commands")" = "RETR setup.exe" ]; then
        say "ok: the close box during a download ends the run (exit code 1602); nothing after RETR setup.exe"
      else
        fail "the close box during a download: the server was asked for more: $(tr '\n' ' ' <"$commands")"
      fi
    else
      fail "the close box during a download: $code"
    fi
  else
    fail "the close box during a download: no window, or no download"
    kill "$pid" 2>/dev/null
  fi
  unserve
}

# 6. A second run while the first one's window waits for the server (a
# user who double-clicked twice): the second ends at once with 1618 and
# shows no window of its own; the first one's window, minimised first, is
# brought back to the front.
second_run() {
  local pid second window count active
  serve connection
  wine "$exe" >"$artifacts/run-first.out" 2>&1 </dev/null &
  pid=$!
  if window=$(find_window '^Paginex Download$' --onlyvisible) && wait_stalled; then
    xdotool windowminimize --sync "$window" 2>>"$log"
    wine "$exe" >"$artifacts/run-second.out" 2>&1 </dev/null &
    second=$!
    if wait_end "$second" && [ "$code" = $((1618 % 256)) ]; then
      count=$(xdotool search --onlyvisible --name '^Paginex Download$' 2>/dev/null | wc -l)
      is_active() { [ "$(xdotool getactivewindow 2>/dev/null)" = "$window" ]; }
      active=no
      wait_until 30 is_active && active=yes
      if [ "$count" = 1 ] && [ "$active" = yes ] && kill -0 "$pid" 2>/dev/null; then
        say "ok: a second run ends with 1618, one window, the first one's in front, the first runs on"
      else
        fail "a second run: $count windows, the first one's in front: $active"
      fi
    else
      fail "a second run: exit code $code (expected 1618)"
    fi
  else
    fail "a second run: the first shows no window, or does not wait"
  fi
  kill "$pid" 2>/dev/null
  wait "$pid" 2>/dev/null
  unserve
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

# Whether the window manager frames Wine's windows (Y) or Wine draws the
# frames itself (N, the prefix's setting).
set_managed() {
  wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d "$1" /f >>"$log" 2>&1 </dev/null
}

if [ -n "${FTPPX_WINDOW_TEST_HOSTS_DONE:-}" ]; then
  cancel_run 96 ftpPX-window.png download
  languages_run 96
  if command -v openbox >/dev/null; then
    openbox >>"$log" 2>&1 &
    manager=$!
    manager_runs() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }
    wait_until 30 manager_runs || fail "openbox does not announce itself"
    : >"$artifacts/keys.txt"
    # The manager frames Wine's windows and takes its own keys (Alt+F4),
    # as on a desktop.
    set_managed Y
    for key in space Return Escape alt+F4; do key_run "$key"; done
    # The close box of the window's own frame, as the system draws it.
    set_managed N
    close_box_run
    set_managed Y
    second_run
    kill "$manager" 2>/dev/null
    wait "$manager" 2>/dev/null
  else
    fail "openbox is not installed"
  fi
  # The value as it was, to put back afterwards.
  # (Wine's output goes to a file: a pipe could be held open by its services.)
  wine reg query "$desktop_key" /v LogPixels >"$artifacts/dpi-before.txt" 2>/dev/null </dev/null
  previous=$(awk '/LogPixels/ { print $3 }' "$artifacts/dpi-before.txt")
  if set_dpi 144; then
    cancel_run 144 ftpPX-window-144dpi.png download
    languages_run 144
  else
    fail "cannot set 144 DPI"
  fi
  set_dpi "$( [ -n "$previous" ] && echo $((previous)) )"
fi
# --- 7. ftpPX.exe /quiet typed in a console (cmd on a terminal, here a
# pseudo-terminal from script): a GUI program gets no standard error there,
# so its lines go to the console it was started from; start /wait waits
# for the end. Nothing listens on the primary host: the failure message.
if [ -z "${FTPPX_WINDOW_TEST_HOSTS_DONE:-}" ]; then
  :
elif command -v script >/dev/null; then
  typescript=$artifacts/console.txt
  rm -f "$typescript"
  windows_exe=$(winepath -w "$exe" 2>/dev/null </dev/null)
  timeout 120 script -qfec "wine cmd /c start /wait \"\" \"$windows_exe\" /quiet" "$typescript" >/dev/null 2>&1 </dev/null
  rc=$?
  # Nothing could be installed (no server answers): 1603, of which the
  # console's wine shows the low 8 bits.
  if [ "$rc" = $((1603 % 256)) ] && tr -d '\r' <"$typescript" | grep -q '^Auto-download failed. Please install Paginex from:$'; then
    say "ok: /quiet in a console writes its lines there"
  else
    fail "/quiet in a console: exit $rc, the console shows: $(tr -d '\r' <"$typescript" 2>/dev/null | tail -n 5)"
  fi
else
  fail "script (util-linux) is not installed"
fi
# --- 8. --help without a console: a message box; an unknown option: none.
bin=$(dirname "$exe")
windows_exe=$(winepath -w "$exe" 2>/dev/null </dev/null)
wine "$bin/start_detached.exe" "$windows_exe" --help >>"$log" 2>&1 </dev/null &
pid=$!
if box=$(find_window '^ftpPX$' --onlyvisible); then
  text=$(wine "$bin/box_text.exe" ftpPX 2>>"$log" </dev/null | tr -d '\r')
  if [ "$(head -n 1 <<<"$text")" = ftpPX ] && grep -q '^Usage: ftpPX \[option\]' <<<"$text" &&
    grep -qF -- '--help, -h, /?' <<<"$text" && grep -qF -- '--unattended, /quiet' <<<"$text" &&
    grep -q '^Exit codes:' <<<"$text"; then
    say "ok: --help without a console: a box titled ftpPX with the options and exit codes"
  else
    fail "--help without a console: the box reads: $(head -n 3 <<<"$text" | tr '\n' '|')"
  fi
  import -window root "$artifacts/ftpPX-help.png" 2>>"$log" || fail "no screenshot"
  xdotool windowactivate "$box" 2>/dev/null
  xdotool key Return
else
  fail "--help without a console shows no box titled \"ftpPX\""
fi
wait_end "$pid"
[ "$code" = 0 ] && say "ok: --help box closed, exit code 0" || fail "exit code after the --help box: $code"
# A box would keep the program from ending: it must end by itself.
wine "$bin/start_detached.exe" "$windows_exe" --no-such-option >>"$log" 2>&1 </dev/null &
pid=$!
wait_end "$pid"
if [ "$code" = $((1639 % 256)) ] && [ -z "$(xdotool search --name '^ftpPX$' 2>/dev/null)" ]; then
  say "ok: an unknown option without a console shows no box, exit code 1639"
else
  fail "an unknown option without a console: exit code $code, boxes titled ftpPX: $(xdotool search --name '^ftpPX$' 2>/dev/null | wc -l)"
fi
exit $((failures > 0))
