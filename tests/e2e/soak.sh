#!/usr/bin/env bash
# Long failure soaks: RUNS end-to-end runs, one after another, each pairing and then
# walking the failure soak for SECONDS with JavaScriptCore collecting continuously.
#   tests/e2e/soak.sh [BUILD_FOLDER [RUNS [SECONDS]]]   (default build-e2e 3 660)
# VMQ_E2E_SOAK_GC="NAME=VALUE ..." replaces the collection settings (for example
# "Malloc=1 LD_PRELOAD=<libasan> JSC_collectContinuously=1" for WebKit on the system
# allocator under AddressSanitizer's). Each run's output, the launcher's log and any
# core are kept in BUILD_FOLDER/soak-runs/<n>. Each run is told as passed, a launcher
# death, stopped by a web-process crash that the launcher survived (it reloads the
# pages), or failed otherwise (soak_summary.py); the last line counts them, and the
# status is 1 when a launcher died or a run failed otherwise.
set -uo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-e2e}
runs=${2:-3}
seconds=${3:-660}
rm -rf "$build/soak-runs"
for ((n = 1; n <= runs; n++)); do
  kept="$build/soak-runs/$n"
  mkdir -p "$kept"
  started=$SECONDS
  VMQ_E2E_SOAK_SECONDS=$seconds nice -n 5 tests/e2e/run.sh "$build" --steps pair,library,failure_soak \
    >"$kept/output.log" 2>&1
  # The launcher's log is in the WebDriver's, also for a run that passed: it tells web-process crashes.
  cp "$build/e2e-work/webdriver.log" "$kept/" 2>/dev/null
  mv "$build"/e2e-work/core* "$kept/" 2>/dev/null
  echo "soak run $n after $((SECONDS - started)) s: $(python3 tests/e2e/soak_summary.py run "$kept")"
done
python3 tests/e2e/soak_summary.py total "$build/soak-runs"
