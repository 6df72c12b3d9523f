#!/usr/bin/env bash
# The peak memory and time to failure of every kind of site call (profile, library,
# calendar, reviews, sprite manifest, release document, install manifest, signing)
# against a loopback server whose reply never ends:
#   bench/replies.sh [BUILD_DIR]   (default: build; built with -DVMQ_BUILD_BENCH=ON if needed)
# Each call's peak should stay near its kind's reply limit, whatever the server sends.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/bench/reply_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DVMQ_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target reply_bench >/dev/null
fi
"$build/bench/reply_bench"
