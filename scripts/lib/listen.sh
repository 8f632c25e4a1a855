# shellcheck shell=bash
# wait_listening <address> <port> [server pid]: waits (bounded, 10 s) until
# something listens on that TCP address and port; false when nothing does
# by then, or when the server process named has ended first.
wait_listening() {
  local address=$1 port=$2 pid=${3:-} i
  for i in $(seq 1 100); do
    if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then return 1; fi
    ss -Hltn 2>/dev/null | grep -qF " $address:$port " && return 0
    sleep 0.1
  done
  return 1
}
