#!/usr/bin/env bash
# Long failure soaks: RUNS end-to-end runs, one after another, each pairing and then
# walking the failure soak for SECONDS with JavaScriptCore collecting continuously.
#   tests/e2e/soak.sh [BUILD_FOLDER [RUNS [SECONDS]]]   (default build-e2e 3 660)
# VMQ_E2E_SOAK_GC="NAME=VALUE ..." replaces the collection settings (for example
# "Malloc=1 LD_PRELOAD=<libasan> JSC_collectContinuously=1" for WebKit on the system
# allocator under AddressSanitizer's). Each run's output, the launcher's log and any
# core of a failed run are kept in BUILD_FOLDER/soak-runs/<n>; the last line counts
# the runs that failed.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-e2e}
runs=${2:-3}
seconds=${3:-660}
failed=0
rm -rf "$build/soak-runs"
for ((n = 1; n <= runs; n++)); do
  kept="$build/soak-runs/$n"
  mkdir -p "$kept"
  started=$SECONDS
  if VMQ_E2E_SOAK_SECONDS=$seconds nice -n 5 tests/e2e/run.sh "$build" --steps pair,library,failure_soak \
      >"$kept/output.log" 2>&1; then
    echo "soak run $n: no crash in $((SECONDS - started)) s ($(grep -o '[0-9]* rounds, [0-9]* actions' "$kept/output.log"))"
  else
    failed=$((failed + 1))
    cp "$build/e2e-work/webdriver.log" "$kept/" 2>/dev/null
    mv "$build"/e2e-work/core* "$kept/" 2>/dev/null
    echo "soak run $n: FAILED after $((SECONDS - started)) s: $(grep -m1 -E 'soak: stopped|FAILED' "$kept/output.log")"
  fi
done
echo "soak: $failed of $runs runs failed"
[ "$failed" -eq 0 ]
