#!/usr/bin/env bash
# Start-up to first paint and idle Pss of the launcher against a bare GTK 3 +
# WebKitGTK 4.1 program showing an empty page, alternating, in one run:
#   bench/startup.sh [BUILD_DIR] [ROUNDS] [IDLE_SECONDS]   (default: build-bench, 10, 5)
# Runs under a virtual display and a private session bus with a throwaway keyring
# (tests/with_keyring.sh), in fresh XDG folders that are removed at the end, so the
# launcher shows what a user who has not paired sees. Prints the load average with
# the figures: the machine may be shared.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-bench}
rounds=${2:-10}
idle=${3:-5}
if [ ! -x "$build/bench/startup_bench" ] || [ ! -x "$build/bench/bare_webview" ] ||
  [ ! -x "$build/src/desktop/linux/launcher/velmora-launcher" ]; then
  cmake -S . -B "$build" -G Ninja -DVMQ_BUILD_BENCH=ON -DVMQ_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target startup_bench bare_webview velmora-launcher >/dev/null
fi
bench=$(realpath "$build/bench/startup_bench")
launcher=$(realpath "$build/src/desktop/linux/launcher/velmora-launcher")
bare=$(realpath "$build/bench/bare_webview")

# The throwaway home goes below a folder of our own, removed at the end.
work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-startup-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export TMPDIR=$work

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  tests/with_keyring.sh "$bench" "$launcher" "$bare" "$rounds" "$idle"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
