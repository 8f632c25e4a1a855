#!/usr/bin/env bash
# Makes the system user that the SOCKS proxy tests log in as (Dante checks
# usernames against the system's accounts): no shell, no home, a fixed
# password that only these tests use. As root only; exits 77 otherwise.
set -euo pipefail
user=ftppx-proxy
password=px-Proxy-pass-7
[ "$(id -u)" = 0 ] || exit 77
if ! getent passwd "$user" >/dev/null; then
  useradd --system --no-create-home --shell /usr/sbin/nologin "$user"
fi
echo "$user:$password" | chpasswd
