#!/usr/bin/env bash
# Runs a command with the names of the pool tests resolvable: a private
# network namespace with only loopback (unless FTPPX_POOL_DNS_SHARED_NETNS=1:
# the caller's, which must be private already, as under tests/win32/run,
# whose wineserver holds the sockets there), a private mount namespace
# whose /etc/resolv.conf names only tests/support/pool_dns.py on
# 127.0.0.1, and that server answering:
#   pool.ftppx.test         127.0.0.2 or 127.0.0.3, in turn, one per lookup
#   dead-first.ftppx.test   127.0.0.4 (silent), 127.0.0.2
#   refused-first.ftppx.test 127.0.0.5 (refuses), 127.0.0.2
#   dead-only.ftppx.test    127.0.0.5, 127.0.0.4
#   eighth.ftppx.test       7 refusing addresses, then 127.0.0.2
#   ninth.ftppx.test        8 refusing addresses, then 127.0.0.2
#   v6-only.ftppx.test      ::1 only (no IPv4 address)
# The command sees FTPPX_POOL_DNS=1. Needs root; exits 77 (skipped) without.
# Usage: tests/support/pool_dns_run.sh <command...>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  echo "pool_dns_run: needs root for private namespaces; skipped" >&2
  exit 77
fi
flags=(-m)
[ "${FTPPX_POOL_DNS_SHARED_NETNS:-0}" = 1 ] || flags+=(-n)
refusing=127.0.0.21,127.0.0.22,127.0.0.23,127.0.0.24,127.0.0.25,127.0.0.26,127.0.0.27
exec unshare "${flags[@]}" bash -c '
  set -uo pipefail
  here=$1 refusing=$2; shift 2
  ip link set lo up
  work=$(mktemp -d /tmp/ftppx-pooldns-XXXXXX)
  printf "nameserver 127.0.0.1\noptions attempts:2 timeout:2\n" >"$work/resolv.conf"
  chmod 644 "$work/resolv.conf"
  mount --bind "$work/resolv.conf" /etc/resolv.conf
  /usr/bin/python3 "$here/pool_dns.py" 127.0.0.1 "$work/ready" \
    pool.ftppx.test=turn:127.0.0.2,127.0.0.3 \
    dead-first.ftppx.test=all:127.0.0.4,127.0.0.2 \
    refused-first.ftppx.test=all:127.0.0.5,127.0.0.2 \
    dead-only.ftppx.test=all:127.0.0.5,127.0.0.4 \
    eighth.ftppx.test=all:$refusing,127.0.0.2 \
    ninth.ftppx.test=all:$refusing,127.0.0.28,127.0.0.2 \
    v6-only.ftppx.test=v6:::1 \
    >"$work/dns.log" 2>&1 &
  dns=$!
  for _ in $(seq 100); do [ -f "$work/ready" ] && break; sleep 0.05; done
  if [ ! -f "$work/ready" ]; then
    echo "pool_dns_run: the DNS server did not start:" >&2
    cat "$work/dns.log" >&2
    kill "$dns" 2>/dev/null
    exit 1
  fi
  FTPPX_POOL_DNS=1 "$@"
  status=$?
  kill "$dns" 2>/dev/null
  wait "$dns" 2>/dev/null
  rm -rf "$work"
  exit $status
' _ "$here" "$refusing" "$@"
