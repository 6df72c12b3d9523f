#!/usr/bin/env bash
# 500 sprite requests against a 10,000-member images.rpa, and the same 500 files
# served loose from a sprite folder through the same handler:
#   bench/sprites.sh [BUILD_DIR]   (default: build; built with -DVMQ_BUILD_BENCH=ON if needed)
# Prints "sprite-requests: ratio=R ours=X peer=Y" (R = archive / loose; goal <= 1.5).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
cmake -S . -B "$build" -G Ninja -DVMQ_BUILD_BENCH=ON >/dev/null
cmake --build "$build" --target sprites_bench >/dev/null
bench=$(realpath "$build/bench/sprites_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-sprites-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
python3 bench/make_sprite_game.py "$work/game"
"$bench" "$work/game/archive-data" "$work/game/loose-data" "$work/game/requests.txt"
