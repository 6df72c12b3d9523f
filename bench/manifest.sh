#!/usr/bin/env bash
# The memory a manifest costs: peak resident memory of an install_game that has
# nothing to do (the folder already holds the version, markers and all) over a
# manifest of COUNT files, run through vmq-run as the window runs it, against `jq .`
# holding the same manifest document:
#   bench/manifest.sh [BUILD_DIR] [COUNT]   (default: build, 100000)
# Prints "manifest-COUNT: ratio=R ours_mib=X peer_mib=Y seconds=S" (R = ours / peer,
# max RSS from /usr/bin/time -v). A loopback Python server answers the manifest.
# Makes its files in a temporary folder and removes them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
count=${2:-100000}
if [ ! -x "$build/tools/vmq-run/vmq-run" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target vmq-run >/dev/null
fi
run=$(realpath "$build/tools/vmq-run/vmq-run")

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-manifest-bench.XXXXXX")
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

python3 bench/make_manifest_game.py "$work/game" "$work/manifest.json" "$count"
python3 - "$work/manifest.json" "$work/port" <<'PY' &
import http.server, sys
body = open(sys.argv[1], "rb").read()

class Manifest(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if not self.path.startswith("/wp-json/vmq-launcher/v1/manifest"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass

server = http.server.HTTPServer(("127.0.0.1", 0), Manifest)
with open(sys.argv[2] + ".tmp", "w") as f:
    f.write(str(server.server_port))
import os
os.rename(sys.argv[2] + ".tmp", sys.argv[2])
server.serve_forever()
PY
server_pid=$!
for _ in $(seq 100); do [ -f "$work/port" ] && break; sleep 0.1; done
origin="http://127.0.0.1:$(cat "$work/port")"

peak_kib() { sed -n 's/^\s*Maximum resident set size (kbytes): //p' "$1"; }
args=$(printf '{"slug":"big-game","platform":"pc","installDir":"%s"}' "$work/game")
start=$(date +%s.%N)
/usr/bin/time -v -o "$work/ours.time" "$run" --data-dir "$work/data" --site "$origin" --token bench-token \
  install_game "$args" >"$work/ours.out" 2>"$work/ours.err" || { cat "$work/ours.out" >&2; exit 1; }
end=$(date +%s.%N)
/usr/bin/time -v -o "$work/peer.time" jq . "$work/manifest.json" >/dev/null
ours=$(peak_kib "$work/ours.time")
peer=$(peak_kib "$work/peer.time")
awk -v n="$count" -v o="$ours" -v p="$peer" -v s="$(echo "$end - $start" | bc)" \
  'BEGIN { printf "manifest-%d: ratio=%.2f ours_mib=%.1f peer_mib=%.1f seconds=%.2f\n", n, o / p, o / 1024, p / 1024, s }'
