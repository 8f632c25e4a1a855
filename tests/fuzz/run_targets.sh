#!/usr/bin/env bash
# Runs libFuzzer targets one after another, each for a given time, and
# prints per target the executions and the findings (crashes, sanitizer
# reports, time-outs, memory beyond the limit).
#
#   tests/fuzz/run_targets.sh BUILD_DIR SECONDS [TARGET...]
#
# BUILD_DIR holds bin/fuzz_<target> (a build with -DFTPPX_FUZZ=ON). Each
# target starts from its seeds in tests/fuzz/corpus/<target>/ and from what
# earlier runs in the same BUILD_DIR found (BUILD_DIR/fuzz-work/<target>/);
# a finding is kept there as crash-*, timeout-*, oom-* or leak-*, with the
# run's log. Exit status 1 when any target had a finding.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$1 seconds=$2
shift 2
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for seeds in "$here"/corpus/*/; do targets+=("$(basename "$seeds")"); done
fi
# One input may take this long and this much memory; past either it is a
# finding (a hang or an unbounded allocation).
timeout_s=${FUZZ_TIMEOUT:-10}
rss_mb=${FUZZ_RSS_MB:-2048}

status=0
total=0
printf '%-14s %12s %9s  %s\n' target executions findings result
for t in "${targets[@]}"; do
  bin=$build/bin/fuzz_$t
  work=$build/fuzz-work/$t
  mkdir -p "$work/corpus" "$work/findings"
  if [ ! -x "$bin" ]; then
    printf '%-14s %12s %9s  %s\n' "$t" - - "not built ($bin)"
    status=1
    continue
  fi
  dict=()
  [ -f "$here/$t.dict" ] && dict=(-dict="$here/$t.dict")
  before=$(find "$work/findings" -type f ! -name '*.log' | wc -l)
  # New inputs go to the work corpus; the seeds in the repository are
  # only read.
  "$bin" -max_total_time="$seconds" -timeout="$timeout_s" -rss_limit_mb="$rss_mb" -malloc_limit_mb="$rss_mb" \
    -print_final_stats=1 -artifact_prefix="$work/findings/" "${dict[@]}" \
    "$work/corpus" "$here/corpus/$t" >"$work/run.log" 2>&1
  rc=$?
  after=$(find "$work/findings" -type f ! -name '*.log' | wc -l)
  runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$work/run.log" | tail -1)
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\).*/\1/p' "$work/run.log" | tail -1)
  runs=${runs:-0}
  total=$((total + runs))
  found=$((after - before))
  if [ "$rc" -eq 0 ] && [ "$found" -eq 0 ]; then
    result=ok
  else
    status=1
    [ "$found" -gt 0 ] || found=1
    cp "$work/run.log" "$work/findings/run-$(date +%s).log"
    result="FINDING (exit $rc): $(grep -m1 -E 'ERROR:|SUMMARY:|==[0-9]+==' "$work/run.log" | cut -c1-120); log in $work/findings/"
  fi
  printf '%-14s %12s %9s  %s\n' "$t" "$runs" "$found" "$result"
done
printf '%-14s %12s\n' total "$total"
exit $status
