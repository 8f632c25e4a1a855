# Running Windows programs under Wine: the prefix, the X server and the
# wineserver. Sourced by the Windows tests' runner (tests/win32/run), the
# Windows demo (scripts/lib/demo-windows.sh) and the Windows idle benchmark.
#
#   . scripts/lib/wine.sh
#   wine_prefix_init                 # once, anywhere: makes the prefix
#   in_private_netns bash -c '. scripts/lib/wine.sh; wine_session ctest ...'
#
# Wine's background processes inherit standard output and error; a pipe
# to them would never see its end, so their output goes to files.

wine_env() {
  export WINEPREFIX=${FTPPX_WINEPREFIX:-/tmp/ftppx-wine-$(id -u)}
  export WINEARCH=win64
  export WINEDEBUG=${WINEDEBUG:--all}
  # No Mono or Gecko installer dialogs.
  export WINEDLLOVERRIDES="mscoree,mshtml="
  FTPPX_WINE_LOG=${FTPPX_WINE_LOG:-$WINEPREFIX.log}
}

wine_available() {
  command -v wine >/dev/null 2>&1 && command -v wineserver >/dev/null 2>&1 && command -v Xvfb >/dev/null 2>&1
}

# Makes the prefix once. The window manager setting: without a manager (as
# under Xvfb) a managed window waits seconds for one when it closes.
wine_prefix_init() {
  wine_env
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    rm -rf "$WINEPREFIX"
    wineboot --init >>"$FTPPX_WINE_LOG" 2>&1 </dev/null || return 1
    wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$FTPPX_WINE_LOG" 2>&1 </dev/null
    wineserver -w
  fi
  wine_prefix_fonts
}

# The fonts of the system's dialogs. Debian's Wine ships Tahoma (the face
# behind "MS Shell Dlg", the message font) and Marlett (the caption
# buttons' glyphs) in fonts-wine but does not find them there; without
# Tahoma any face stands in, and the font links below never apply. Tahoma
# has Latin, Greek, Cyrillic, Hebrew and Arabic; CJK comes through its
# SystemLink entry from Debian's Noto fonts (fonts-noto-cjk), which Wine
# finds through fontconfig. Wine rewrites that entry only when the prefix's
# code page changes (not with the DPI), so it is set once, with the fonts.
wine_prefix_fonts() {
  local from=/usr/share/wine/fonts fonts=$WINEPREFIX/drive_c/windows/Fonts name
  [ -f "$fonts/tahoma.ttf" ] && return 0
  mkdir -p "$fonts"
  for name in marlett.ttf tahomabd.ttf; do
    [ -f "$from/$name" ] && cp "$from/$name" "$fonts/"
  done
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v Tahoma \
    /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP\0NotoSansArabic-Regular.ttf,Noto Sans Arabic' \
    /f >>"$FTPPX_WINE_LOG" 2>&1 </dev/null || return 1
  wineserver -w
  # Last: its presence marks the fonts as set.
  cp "$from/tahoma.ttf" "$fonts/"
}

# Runs a command with an X server and a wineserver of its own (both in the
# caller's network namespace: the tests' sockets live in the wineserver),
# and stops both afterwards. Answers the command's status.
wine_session() {
  wine_env
  local fifo status xvfb
  fifo=$(mktemp -u /tmp/ftppx-xvfb-XXXXXX)
  mkfifo "$fifo"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -noreset -nolisten tcp 3>"$fifo" >>"$FTPPX_WINE_LOG" 2>&1 &
  xvfb=$!
  local display=""
  exec 4<"$fifo"
  read -r -t 20 display <&4 || true
  rm -f "$fifo"
  if [ -z "$display" ]; then
    echo "wine: Xvfb did not start" >&2
    kill "$xvfb" 2>/dev/null
    exec 4<&-
    return 1
  fi
  export DISPLAY=":$display"
  # A wineserver started here, in this namespace, before any program.
  wineserver -k >/dev/null 2>&1 || true
  wineserver -p >>"$FTPPX_WINE_LOG" 2>&1
  # Wine's services start with the first program and keep its standard
  # handles: started here with the log as output, so that no later program's
  # pipe is held open by them.
  wine cmd /c exit >>"$FTPPX_WINE_LOG" 2>&1 </dev/null
  "$@"
  status=$?
  wineserver -k >/dev/null 2>&1 || true
  wineserver -w >/dev/null 2>&1 || true
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  exec 4<&-
  return $status
}
