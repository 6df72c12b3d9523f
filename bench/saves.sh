#!/usr/bin/env bash
# A save backup of 2,000 files (200 MB) against `cp -a` of the same tree followed by
# `sha256sum` of every file, in one run:
#   bench/saves.sh [BUILD_DIR] [WORKERS]   (default: build, 4; built with -DVMQ_BUILD_BENCH=ON if needed)
# Makes the tree in a temporary folder and removes it at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
workers=${2:-4}
if [ ! -x "$build/bench/saves_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DVMQ_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target saves_bench >/dev/null
fi
bench=$(realpath "$build/bench/saves_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-saves-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

python3 bench/make_save_tree.py "$work/saves"
"$bench" "$work/saves" "$work/out" "$workers"
