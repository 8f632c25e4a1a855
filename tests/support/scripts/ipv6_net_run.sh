#!/usr/bin/env bash
# Runs a command in a private network and mount namespace with IPv6
# addresses of its own and a name server that answers AAAA:
#   loopback      127.0.0.1/8, ::1, fd00::2, fd00::3 and fd00::dead
#   nftables      every SYN to fd00::dead and to 127.0.0.9 is dropped (the
#                 connect stays unanswered, as behind a broken path)
#   /etc/resolv.conf  names only tests/support/scripts/pool_dns.py on 127.0.0.1:
#     v6only.ftppx.test   fd00::2
#     dual.ftppx.test     fd00::2, 127.0.0.2
#     v6dead.ftppx.test   fd00::dead, 127.0.0.2   (IPv6 silent)
#     v4dead.ftppx.test   127.0.0.9, fd00::2      (IPv4 silent)
#     v4only.ftppx.test   127.0.0.2
#     silent.ftppx.test   fd00::dead, 127.0.0.9   (both silent)
# The system orders a name's addresses IPv6 first (RFC 6724); with
# --ipv4-first an /etc/gai.conf of the namespace puts IPv4 first, and the
# command sees FTPPX_IPV6_NET_ORDER=ipv4-first.
# The command sees FTPPX_IPV6_NET=1. Needs root; exits 77 (skipped) without.
# Usage: tests/support/scripts/ipv6_net_run.sh [--ipv4-first] <command...>
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
order=ipv6-first
if [ "${1:-}" = --ipv4-first ]; then order=ipv4-first; shift; fi
if [ "$(id -u)" != 0 ] || ! unshare -n -m true 2>/dev/null || ! command -v nft >/dev/null; then
  echo "ipv6_net_run: needs root for private namespaces and nftables; skipped" >&2
  exit 77
fi
exec unshare -n -m bash -c '
  set -uo pipefail
  here=$1 order=$2; shift 2
  ip link set lo up
  sysctl -qw net.ipv6.conf.lo.disable_ipv6=0 2>/dev/null
  for a in fd00::2 fd00::3 fd00::dead; do ip -6 addr add "$a/128" dev lo nodad || exit 1; done
  nft -f - <<NFT || exit 1
table inet ftppx_ipv6 {
  chain out {
    type filter hook output priority 0;
    ip6 daddr fd00::dead tcp flags & (syn | ack) == syn counter drop
    ip daddr 127.0.0.9 tcp flags & (syn | ack) == syn counter drop
  }
}
NFT
  work=$(mktemp -d /tmp/ftppx-ipv6net-XXXXXX)
  printf "nameserver 127.0.0.1\noptions attempts:2 timeout:2\n" >"$work/resolv.conf"
  chmod 644 "$work/resolv.conf"
  mount --bind "$work/resolv.conf" /etc/resolv.conf
  # The names come from the name server alone.
  printf "127.0.0.1 localhost\n::1 localhost\n" >"$work/hosts"
  mount --bind "$work/hosts" /etc/hosts
  if [ "$order" = ipv4-first ]; then
    printf "precedence ::ffff:0:0/96 100\n" >"$work/gai.conf"
    touch /etc/gai.conf 2>/dev/null
    mount --bind "$work/gai.conf" /etc/gai.conf || exit 1
  fi
  /usr/bin/python3 "$here/pool_dns.py" 127.0.0.1 "$work/ready" \
    v6only.ftppx.test=all:fd00::2 \
    dual.ftppx.test=all:fd00::2,127.0.0.2 \
    v6dead.ftppx.test=all:fd00::dead,127.0.0.2 \
    v4dead.ftppx.test=all:127.0.0.9,fd00::2 \
    v4only.ftppx.test=all:127.0.0.2 \
    silent.ftppx.test=all:fd00::dead,127.0.0.9 \
    >"$work/dns.log" 2>&1 &
  dns=$!
  for _ in $(seq 100); do [ -f "$work/ready" ] && break; sleep 0.05; done
  if [ ! -f "$work/ready" ]; then
    echo "ipv6_net_run: the DNS server did not start:" >&2
    cat "$work/dns.log" >&2
    kill "$dns" 2>/dev/null
    exit 1
  fi
  FTPPX_IPV6_NET=1 FTPPX_IPV6_NET_ORDER=$order "$@"
  status=$?
  kill "$dns" 2>/dev/null
  wait "$dns" 2>/dev/null
  rm -rf "$work"
  exit $status
' _ "$here" "$order" "$@"
