#!/usr/bin/env bash
# The end-to-end run: the real launcher window driven through WebKitGTK's own
# WebDriver against the demo site on loopback, under a virtual display and a
# private session bus with a throwaway keyring.
#   tests/e2e/run.sh [BUILD_FOLDER [--steps A,B]]   (default build-e2e; --steps: only those)
# The site origin and the update key are compiled in, so the run has a build
# folder of its own, with automation allowed and a key made for it. Screenshots
# of every step land in BUILD_FOLDER/e2e-screenshots.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-e2e}
shift || true
port=${VMQ_E2E_PORT:-47321}
jobs=${VMQ_E2E_JOBS:-$(nproc)}

mkdir -p "$build"
if [ ! -f "$build/e2e-key.sec" ]; then
  minisign -G -W -f -p "$build/e2e-key.pub" -s "$build/e2e-key.sec" >/dev/null
fi
# Through ccache when there is one, and with the flags of scripts/test's build (the
# "release" preset), so the objects it has just built are reused.
launcher=()
if command -v ccache >/dev/null; then
  export CCACHE_BASEDIR=$PWD CCACHE_NOHASHDIR=1
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
cmake --preset release -S . -B "$build" -DVMQ_AUTOMATION=ON -DVMQ_SELF_CHECK=OFF -DVMQ_BUILD_TESTS=ON \
  "${launcher[@]}" -DVMQ_SITE_ORIGIN="http://127.0.0.1:$port" -DVMQ_UPDATE_PUBKEY="$(base64 -w0 "$build/e2e-key.pub")" >/dev/null
cmake --build "$build" -j "$jobs" --target velmora-launcher demo-site demo-game

# No accessibility bus: its daemons only add noise to the log.
export NO_AT_BRIDGE=1
exec xvfb-run -a -s "-screen 0 1400x900x24" tests/with_keyring.sh \
  /usr/bin/python3 tests/e2e/launcher_e2e.py --build "$build" --port "$port" "$@"
