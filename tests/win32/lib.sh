# shellcheck shell=bash
# What the Wine test scripts share: a log of their own in the artifact
# folder, and the bounded wait for a server to listen.
. "$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/lib/listen.sh"

# test_log <artifact folder> <name>: the folder made, <name>.log in it
# emptied and kept in $log.
test_log() {
  mkdir -p "$1"
  log=$1/$2.log
  : >"$log"
}
# A line to the screen and the log.
say() { echo "$*" | tee -a "$log"; }
