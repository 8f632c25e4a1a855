# shellcheck shell=bash
# The Windows benchmarks' look at their own wineserver (sourced).

# our_wineserver: the process id of the wineserver of this run, the one
# with our prefix ($WINEPREFIX).
our_wineserver() {
  local p
  for p in $(pgrep wineserver); do
    tr '\0' '\n' 2>/dev/null <"/proc/$p/environ" | grep -qx "WINEPREFIX=$WINEPREFIX" && { echo "$p"; return; }
  done
}
