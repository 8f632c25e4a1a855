#!/usr/bin/env bash
# A 1 GiB FTP download under Wine, from a private vsftpd on loopback, by
# three Windows programs of the same build, in one run, runs interleaved:
#   plain 64 KiB  plain_download.exe (bench/windows/plain_download.cpp):
#                 blocking Windows Sockets, recv into 64 KiB and WriteFile
#   plain 1 MiB   the same with a 1 MiB buffer
#   ftpPX         ftp_download.exe (bench/ftp_download.cpp): TKXFTP's
#                 Download on the Win32 backend, the code that ftpPX.exe
#                 downloads the installer with, without the rest of the job
#   ftpPX job     ftpPX.exe /quiet, the whole job (mirror list, download
#                 with the digest that follows it, digest check, start of
#                 the installer, wait, deletion), built for this server and
#                 installer (app_installer.exe padded to the size)
# The download rows compare like with like; the job row shows what the
# rest of the job adds (the 1 GiB digest above all) and is not compared.
#
# Prints per row the median wall time (program start to exit, login
# included), MiB/s, the ratio to the plain 64 KiB row, and CPU seconds per
# GiB: user+sys of the program's process (GNU time) and of the run's
# wineserver (/proc, before and after), each read the same way for every
# row. Each timed run is preceded by a write and delete of a same-size file
# (the prefault step of bench/lib/vsftpd.sh); each row is checked once
# against the served file (cmp) before the timed runs.
#
# Run as root (vsftpd) after the test build (build-win: scripts/test, or
# FTPPX_WINDOWS_BUILD_DIR=build-win scripts/build-windows -DFTPPX_TESTS=ON):
#   bench/windows_download.sh [build folder]     knobs: RUNS=5 SIZE_MIB=1024
set -euo pipefail
export LC_ALL=C
top=$(cd "$(dirname "$0")/.." && pwd)
RUNS=${RUNS:-5}
SIZE_MIB=${SIZE_MIB:-1024}
HOST=127.0.0.1
PORT=2121

if [ "${1:-}" = --inside ]; then
  set +e
  dir=$2 work=$3
  program_path() { if [ "$1" = ftpPX.exe ]; then echo "$work/job/bin/ftpPX.exe"; else echo "$dir/bin/$1"; fi; }
  . "$top/bench/lib/vsftpd.sh"
  . "$top/scripts/lib/wine.sh"
  cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
  . "$top/bench/windows/wineserver.sh"
  rows=("plain 64 KiB|plain_download.exe|65536" "plain 1 MiB|plain_download.exe|1048576" "ftpPX|ftp_download.exe|"
    "ftpPX job|ftpPX.exe|")
  # The program's command line into $args: the job's program knows its server.
  arguments() {
    if [ "$1" = ftpPX.exe ]; then args=(/quiet); else args=("$HOST" "$PORT" /big.bin "$winout" ${2:+"$2"}); fi
  }
  # Arrived: the downloaded file is whole; for the job, the job succeeded.
  arrived() {
    if [ "$1" = ftpPX.exe ]; then return 0; fi
    cmp -s "$out" "$work/root/big.bin"
  }
  out=$work/dl/out.bin
  winout="Z:${out//\//\\}"
  # one ROW PROGRAM EXTRA: one download; appends "row|wall ns|user|sys|wineserver ticks|ok" to raw.
  one() {
    local row=$1 program=$2 extra=$3 ws t0 t1 w0 w1 u s rc ok=1
    rm -f "$out"
    prefault "$work/dl" "$SIZE_MIB"
    ws=$(our_wineserver)
    w0=$(cpu_ticks "$ws")
    t0=$(date +%s%N)
    arguments "$program" "$extra"
    /usr/bin/time -f '%U %S' -o "$work/time.txt" wine "$(program_path "$program")" "${args[@]}" \
      >"$work/program.out" 2>&1 </dev/null
    rc=$?
    t1=$(date +%s%N)
    w1=$(cpu_ticks "$ws")
    read -r u s < <(tail -n 1 "$work/time.txt")
    if [ $rc -ne 0 ] || { [ "$program" != ftpPX.exe ] && [ "$(stat -c %s "$out" 2>/dev/null)" != "$(stat -c %s "$work/root/big.bin")" ]; }; then
      ok=0
      echo "$row: exit $rc, $(tail -n 2 "$work/program.out" | tr '\n' ' ')" >&2
    fi
    echo "$row|$((t1 - t0))|$u|$s|$((w1 - w0))|$ok" >>"$work/raw"
  }
  measure() {
    local r entry row program extra status=0
    for entry in "${rows[@]}"; do
      IFS='|' read -r row program extra <<<"$entry"
      rm -f "$out"
      arguments "$program" "$extra"
      wine "$(program_path "$program")" "${args[@]}" >"$work/program.out" 2>&1 </dev/null
      if [ $? -ne 0 ] || ! arrived "$program"; then
        echo "$row: the warm-up download differs from the served file: $(tail -n 2 "$work/program.out" | tr '\n' ' ')" >&2
        status=1
      fi
    done
    : >"$work/raw"
    for ((r = 1; r <= RUNS; r++)); do
      for entry in "${rows[@]}"; do
        IFS='|' read -r row program extra <<<"$entry"
        one "$row" "$program" "$extra"
      done
    done
    rm -f "$out"
    return $status
  }
  start_vsftpd "$work" "$work/root" "$work/empty" $HOST $PORT pasv_min_port=30100 pasv_max_port=30119 \
    port_enable=NO max_clients=20 idle_session_timeout=120 data_connection_timeout=120 || exit 1
  wine_session measure
  status=$?
  kill "$VSFTPD_PID" 2>/dev/null
  wait "$VSFTPD_PID" 2>/dev/null
  exit $status
fi

[ "$(id -u)" = 0 ] || { echo "run as root (vsftpd needs it)" >&2; exit 1; }
dir=$(cd "${1:-$top/build-win}" && pwd)
for program in plain_download.exe ftp_download.exe app_installer.exe; do
  [ -f "$dir/bin/$program" ] || { echo "no $dir/bin/$program: build it first (FTPPX_WINDOWS_BUILD_DIR=build-win scripts/build-windows -DFTPPX_TESTS=ON)" >&2; exit 1; }
done
. "$top/scripts/lib/wine.sh"
wine_prefix_init
work=$(mktemp -d /tmp/ftppx-windl-XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
mkdir -p "$work/root" "$work/empty" "$work/dl"
chmod 755 "$work/root" "$work/empty"
head -c "$((SIZE_MIB << 20))" /dev/urandom >"$work/root/big.bin"
# The job's installer: app_installer.exe with the bytes after it (Windows
# loads only the image), and ftpPX.exe built for it and this server.
. "$top/scripts/lib/site.sh"
cat "$dir/bin/app_installer.exe" "$work/root/big.bin" >"$work/installer.exe"
make_site "$work/root" "$work/installer.exe" $HOST setup.exe  # sets site_digest
rm -f "$work/installer.exe"
chmod 644 "$work/root/big.bin"
build_for_site windows "$dir-download-job" $HOST $HOST $PORT "$site_digest" ftpPX >/dev/null ||
  { echo "cannot build the job's ftpPX.exe" >&2; exit 1; }
ln -s "$dir-download-job" "$work/job"
. "$top/scripts/lib/netns.sh"
status=0
in_private_netns "$0" --inside "$dir" "$work" || status=$?

# The table: medians over the runs that arrived whole.
echo "## FTP download under Wine: ${SIZE_MIB} MiB over loopback (vsftpd), $RUNS runs per row, interleaved"
echo
echo "$(date -u '+%Y-%m-%d %H:%M') UTC; $(wine --version 2>/dev/null); $(nproc) cores; CPU s per GiB = user+sys"
echo
awk -F'|' -v size="$((SIZE_MIB << 20))" '
  function median(list, n,   i, j, t, a) {
    split(list, a, " "); n = 0; for (i in a) n++
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
    return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
  }
  {
    if (!($1 in seen)) { seen[$1] = 1; order[++rows] = $1 }
    runs[$1]++
    if ($6 == 1) { ok[$1]++; wall[$1] = wall[$1] " " $2 / 1e9; prog[$1] = prog[$1] " " ($3 + $4); ws[$1] = ws[$1] " " $5 / 100 }
  }
  END {
    gib = size / 1073741824
    print "| row | ok/runs | wall median s | MiB/s | ratio to plain 64 KiB | program CPU s/GiB | wineserver CPU s/GiB | together s/GiB |"
    print "|---|---|---|---|---|---|---|---|"
    base = ok[order[1]] ? median(wall[order[1]]) : 0
    for (i = 1; i <= rows; i++) {
      r = order[i]
      if (!ok[r]) { printf "| %s | 0/%d | - | - | - | - | - | - |\n", r, runs[r]; continue }
      w = median(wall[r]); p = median(prog[r]) / gib; s = median(ws[r]) / gib
      printf "| %s | %d/%d | %.3f | %.0f | %s | %.2f | %.2f | %.2f |\n", r, ok[r], runs[r], w, size / 1048576 / w,
        base ? sprintf("%.2fx", base / w) : "-", p, s, p + s
    }
  }' "$work/raw"
exit $status
