# Shared by the benchmark scripts: a private vsftpd and the prefault step.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/lib/wait.sh"

# start_vsftpd WORK ROOT EMPTY HOST PORT [extra config lines...]
# Starts vsftpd in the background serving ROOT to anonymous users, read-only,
# on HOST:PORT, with its config and log in WORK; EMPTY is its empty secure
# chroot directory. Sets VSFTPD_PID and returns once the server answers.
start_vsftpd() {
  local work=$1 root=$2 empty=$3 host=$4 port=$5
  shift 5
  {
    cat <<CONF
listen=YES
listen_ipv6=NO
listen_address=$host
listen_port=$port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$root
anon_world_readable_only=YES
local_enable=NO
write_enable=NO
pasv_enable=YES
pasv_address=$host
connect_from_port_20=NO
seccomp_sandbox=NO
isolate=NO
isolate_network=NO
secure_chroot_dir=$empty
ftp_username=ftp
xferlog_enable=NO
dirmessage_enable=NO
use_sendfile=YES
CONF
    printf '%s\n' "$@"
  } >"$work/vsftpd.conf"
  /usr/sbin/vsftpd "$work/vsftpd.conf" >"$work/vsftpd.log" 2>&1 &
  VSFTPD_PID=$!
  wait_listening "$host" "$port" "$VSFTPD_PID" && return 0
  kill -0 "$VSFTPD_PID" 2>/dev/null || { echo "vsftpd exited: $(cat "$work/vsftpd.log")" >&2; return 1; }
  echo "vsftpd does not listen on $host:$port" >&2
  return 1
}

# prefault DIR MIB: writes and deletes a file of MIB mebibytes, so that the
# next timed run writes into recently freed memory. Freed memory goes back
# to the host about 2 s after a free on these machines, and writing into
# such cold memory costs about 1 s per GiB more.
prefault() {
  dd if=/dev/zero of="$1/prefault" bs=1M count="$2" status=none
  rm -f "$1/prefault"
}
