#!/usr/bin/env bash
# CPU that ftpPX.exe uses under Wine while a mirror delays every reply by
# 1.5 s (bench/windows/slow_mirror.py: each reply split in two, its first
# bytes at once and the rest after the delay, so that the program waits both
# for nothing and for the end of a line it has begun), beside a baseline
# measured at the same moments: idle_baseline.exe, a Windows program that
# only waits in GetMessage (bench/windows/idle_baseline.cpp), and the
# wineserver of the run. What the baseline and the wineserver use is Wine's
# own cost of a program that waits.
#
# The mirror reads the CPU times from /proc around every delay, so the
# figures are those of the waits alone ("in waits") and of the dialogue
# from the first connection to the last reply ("span"); the program's
# start-up is given apart. Runs (FTPPX_IDLE_RUNS, default all four):
#   quiet        ftpPX.exe /quiet; the baseline with a message-only window
#   window       ftpPX.exe with its window; the baseline with a window like
#                it (a push button where Cancel is); the pointer off both
#   on-cancel    as window, the pointer resting on ftpPX.exe's Cancel
#   on-baseline  as window, the pointer resting on the baseline's button
# Wine's themed buttons track a pointer that rests on them with a 10 ms
# system timer (Wine cannot learn from X11 when it leaves a child window),
# so the two last runs show what that costs in each program.
#
# Run as root after the test build (build-win: FTPPX_WINDOWS_BUILD_DIR=build-win
# scripts/build-windows -DFTPPX_TESTS=ON), or with a build folder of your
# own: bench/windows_idle.sh [build folder]
# FTPPX_REPLY_DELAY=0 gives the cost of the same dialogue without waits.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)

# The measurement itself, inside the private network and mount namespace.
if [ "${1:-}" = --inside ]; then
  set +e
  dir=$2 work=$3
  mount --bind "$work/hosts" /etc/hosts
  . "$top/scripts/lib/wine.sh"
  . "$top/scripts/lib/wait.sh"
  cpu_of() { awk "{ print \$14 + \$15 }" "/proc/$1/stat" 2>/dev/null; }
  # Settled: no CPU used over the last half second.
  settled() {
    local before
    before=$(cpu_of "$1") || return 1
    sleep 0.5
    [ "$(cpu_of "$1")" = "$before" ]
  }
  window_of() { xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1; }
  has_window() { [ -n "$(window_of "$1")" ]; }
  # Puts the pointer on the push button at the form description's bounds
  # (left 92, top 69, 75 x 25) of a window with a 256 x 159 client area.
  point_at_button() {
    local WINDOW X Y WIDTH HEIGHT SCREEN
    eval "$(xdotool getwindowgeometry --shell "$1")"
    local border=$(((WIDTH - 256) / 2))
    local caption=$((HEIGHT - 159 - border))
    xdotool mousemove $((X + border + 92 + 37)) $((Y + caption + 69 + 12))
  }
  . "$top/bench/windows/wineserver.sh"

  one_run() {
    local run=$1 report=$work/report-$1.json pids=$work/pids-$1 server baseline program status=0
    : >"$pids"
    xdotool mousemove 0 0 2>/dev/null
    if [ "$run" = quiet ]; then
      wine "$dir/bin/idle_baseline.exe" >"$work/baseline.out" 2>&1 </dev/null &
      baseline=$!
    else
      wine "$dir/bin/idle_baseline.exe" /window 20 20 >"$work/baseline.out" 2>&1 </dev/null &
      baseline=$!
      wait_until 60 has_window "^Idle baseline\$" || { echo "$run: the baseline shows no window" >&2; status=1; }
    fi
    wait_until 60 settled "$baseline" || true
    echo "baseline=$baseline" >>"$pids"
    echo "wineserver=$(our_wineserver)" >>"$pids"
    python3 "$top/bench/windows/slow_mirror.py" "$report" "$pids" &
    server=$!
    wait_until 60 test -e "$report.ready" || { echo "$run: the mirror did not start" >&2; status=1; }
    if [ "$run" = quiet ]; then
      wine "$dir/bin/ftpPX.exe" /quiet >"$work/ftpPX.out" 2>&1 </dev/null &
    else
      wine "$dir/bin/ftpPX.exe" >"$work/ftpPX.out" 2>&1 </dev/null &
    fi
    program=$!
    echo "ftpPX=$program" >>"$pids"
    if [ "$run" != quiet ]; then
      local form
      if wait_until 60 has_window "^Paginex Download\$"; then
        form=$(window_of "^Paginex Download\$")
        case $run in
          on-cancel) point_at_button "$form" ;;
          on-baseline) point_at_button "$(window_of "^Idle baseline\$")" ;;
        esac
      else
        echo "$run: ftpPX.exe shows no window" >&2
        status=1
      fi
      # The failure boxes at the end, titled "ftpPX", answered with Return.
      answer_boxes() {
        local box
        kill -0 "$program" 2>/dev/null || return 0
        box=$(window_of "^ftpPX\$")
        if [ -n "$box" ]; then
          xdotool windowactivate "$box" 2>/dev/null
          xdotool key Return
        fi
        return 1
      }
      wait_until 60 answer_boxes || true
    fi
    wait_until 60 eval "! kill -0 $program 2>/dev/null" || { echo "$run: ftpPX.exe did not end" >&2; kill "$program"; status=1; }
    wait "$program" 2>/dev/null
    kill "$baseline" "$server" 2>/dev/null
    wait "$baseline" "$server" 2>/dev/null
    python3 "$top/bench/windows/slow_mirror.py" --print "$run" "$report" || status=1
    echo "  ftpPX.exe output:"; sed "s/^/    /" "$work/ftpPX.out"
    return $status
  }

  all_runs() {
    local run status=0
    for run in ${FTPPX_IDLE_RUNS:-quiet window on-cancel on-baseline}; do
      one_run "$run" || status=1
    done
    return $status
  }
  wine_session all_runs
  exit
fi

dir=$(cd "${1:-$top/build-win}" && pwd)
for program in ftpPX.exe idle_baseline.exe; do
  [ -f "$dir/bin/$program" ] || { echo "no $dir/bin/$program: build it first (FTPPX_WINDOWS_BUILD_DIR=build-win scripts/build-windows -DFTPPX_TESTS=ON)" >&2; exit 1; }
done
. "$top/scripts/lib/wine.sh"
wine_prefix_init
work=$(mktemp -d /tmp/ftppx-idle-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
printf '127.0.0.1 localhost\n127.0.0.2 ftp.paginex.example\n127.0.0.3 ftp2.paginex.example\n' >"$work/hosts"
chmod 644 "$work/hosts"
. "$top/scripts/lib/netns.sh"
in_private_netns -m "$0" --inside "$dir" "$work"
