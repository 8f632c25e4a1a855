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
  # The user's temporary folder (GetTempPath, std::filesystem's
  # temp_directory_path): a prefix kept from an earlier run may have lost it.
  mkdir -p "$WINEPREFIX/drive_c/users/$(id -un)/Temp"
  wine_prefix_fonts
}

# The fonts of the system's dialogs. Wine's message font ("MS Shell Dlg",
# Tahoma) has no CJK, and the font links that would add it are the
# SystemLink entries of Tahoma, which Wine rewrites to its defaults
# (Windows' own font files, absent here) whenever a program of another
# code page starts: ftpPX.exe runs in UTF-8, Wine's tools in 1252, so a
# link set there is gone by the next run. So the message and caption fonts
# are DejaVu Sans (fonts-dejavu-core: Latin, Greek, Cyrillic, Hebrew and
# Arabic; Wine shapes Arabic only from the font itself, never from a
# linked one), and its own SystemLink entry, which Wine leaves alone,
# adds Noto Sans CJK (fonts-noto-cjk). Wine finds both through fontconfig.
# Marlett: the caption buttons' glyphs; Debian's Wine ships it
# (fonts-wine) but does not find it there.
wine_prefix_fonts() {
  local fonts=$WINEPREFIX/drive_c/windows/Fonts done=$WINEPREFIX/ftppx-fonts
  [ -f "$done" ] && return 0
  mkdir -p "$fonts"
  cp /usr/share/wine/fonts/marlett.ttf "$fonts/" 2>/dev/null
  # LOGFONTW: 11 pixels at 96 DPI (Wine scales it), regular and bold.
  local metrics='HKCU\Control Panel\Desktop\WindowMetrics'
  wine reg add "$metrics" /v MessageFont /t REG_BINARY /f \
    /d F5FFFFFF000000000000000000000000900100000000000000000022440065006A006100560075002000530061006E007300000000000000000000000000000000000000000000000000000000000000000000000000000000000000 \
    >>"$FTPPX_WINE_LOG" 2>&1 </dev/null || return 1
  wine reg add "$metrics" /v CaptionFont /t REG_BINARY /f \
    /d F5FFFFFF000000000000000000000000BC0200000000000000000022440065006A006100560075002000530061006E007300000000000000000000000000000000000000000000000000000000000000000000000000000000000000 \
    >>"$FTPPX_WINE_LOG" 2>&1 </dev/null || return 1
  wine reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontLink\SystemLink' /v 'DejaVu Sans' \
    /t REG_MULTI_SZ /d 'NotoSansCJK-Regular.ttc,Noto Sans CJK JP' /f >>"$FTPPX_WINE_LOG" 2>&1 </dev/null || return 1
  wineserver -w
  : >"$done"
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
