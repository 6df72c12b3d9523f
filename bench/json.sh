#!/usr/bin/env bash
# Reading a ~2 MB library document into records against nlohmann::json's DOM parse:
#   bench/json.sh [BUILD_DIR]   (default: build; built with -DVMQ_BUILD_BENCH=ON if needed)
# Prints "json-read: ratio=R ours=X peer=Y" (median milliseconds per document; R = ours / peer).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja -DVMQ_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target json_bench >/dev/null
bench=$(realpath "$build/bench/json_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-json-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 bench/make_library.py "$work/library.json"

VMQ_BENCH_LIBRARY="$work/library.json" "$bench" --benchmark_repetitions=7 \
  --benchmark_report_aggregates_only=true --benchmark_out="$work/result.json" \
  --benchmark_out_format=json >&2
python3 - "$work/result.json" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"].split("/")[1]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}
ours, peer = median["ours"], median["nlohmann"]
print(f"json-read: ratio={ours / peer:.3f} ours={ours:.3f}ms peer={peer:.3f}ms")
PY
