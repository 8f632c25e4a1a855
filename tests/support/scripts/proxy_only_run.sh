#!/usr/bin/env bash
# Runs a command in a private network namespace (only loopback) where the
# test may close the direct way to the mirrors: with FTPPX_PROXY_ONLY=1 the
# proxy tests add an nftables rule there that drops every connection the
# test and the program (root) open to the test build's FTP addresses, so
# that only the proxies (which run as their own users) reach them.
# Needs root and nft; exits 77 (skipped) without.
# Usage: tests/support/scripts/proxy_only_run.sh <command...>
set -uo pipefail
if [ "$(id -u)" != 0 ] || ! command -v nft >/dev/null || ! unshare -n true 2>/dev/null; then
  echo "proxy_only_run: needs root, nft and private namespaces; skipped" >&2
  exit 77
fi
exec unshare -n bash -c 'ip link set lo up && FTPPX_PROXY_ONLY=1 exec "$@"' _ "$@"
