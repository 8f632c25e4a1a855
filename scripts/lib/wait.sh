# shellcheck shell=bash
# Bounded waits for the scripts and the tests: they wait for a condition,
# never a fixed time, and give up after their bound.

# wait_until <seconds> <command...>: runs the command every 0.1 s until it
# succeeds; false when it never did within the bound.
wait_until() {
  local tenths=$(( $1 * 10 )) i
  shift
  for (( i = 0; i < tenths; i++ )); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

# is_listening <address> <port>: something listens on that TCP address and
# port.
is_listening() {
  ss -Hltn 2>/dev/null | grep -qF " $1:$2 "
}

# wait_listening <address> <port> [server pid]: waits (bounded, 10 s) until
# something listens on that TCP address and port; false when nothing does
# by then, or when the server process named has ended first.
wait_listening() {
  local address=$1 port=$2 pid=${3:-}
  local gone=0
  # A server that has ended ends the wait too, as a failure.
  listening_or_gone() {
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then gone=1; return 0; fi
    is_listening "$address" "$port"
  }
  wait_until 10 listening_or_gone && [ "$gone" = 0 ]
}
