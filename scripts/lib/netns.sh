# shellcheck shell=bash
# Private network namespaces with only loopback: no test traffic, DNS
# included, can leave them. They need root.

# can_private_netns [-m]: true when this shell may make one (with -m, a
# private mount namespace as well).
can_private_netns() {
  [ "$(id -u)" = 0 ] && unshare -n "$@" true 2>/dev/null
}

# in_private_netns [-m] <command...>: runs the command in a new network
# namespace (with -m, and a new mount namespace) whose loopback is up.
in_private_netns() {
  local flags=(-n)
  if [ "${1:-}" = -m ]; then flags+=(-m); shift; fi
  unshare "${flags[@]}" bash -c 'ip link set lo up && "$@"' _ "$@"
}
