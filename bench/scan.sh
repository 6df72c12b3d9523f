#!/usr/bin/env bash
# scan_installs over 1,000 and 3,000 marked install folders, run through vmq-run as
# the window runs it:
#   bench/scan.sh [BUILD_DIR] [COUNTS...]   (default: build, 1000 3000; RUNS=3 runs a row)
# Two rows per count: "fresh", a scan that adopts every folder into an empty
# records file (the launcher's first scan of a games folder), and "again", the same
# scan once every folder is recorded (what each start of the pages does). Each row
# gives the best time of RUNS runs, the bytes that run wrote to the file system
# (the kernel's count of dirtied bytes, getrusage's blocks out), the bytes the scan
# keeps (the records file and the installed-files markers) and, from one run under
# strace, its calls of syncfs, fsync and fdatasync.
# Makes its folders on the disk of TMPDIR and removes them at the end.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(1000 3000)
if [ ! -x "$build/tools/vmq-run/vmq-run" ]; then
  cmake -S . -B "$build" -G Ninja >/dev/null
  cmake --build "$build" --target vmq-run >/dev/null
fi
run=$(realpath "$build/tools/vmq-run/vmq-run")

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-scan-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for count in "${counts[@]}"; do
  root="$work/games-$count"
  python3 bench/make_scan_root.py "$root" "$count"
  python3 - "$run" "$root" "$work/data-$count" "$count" <<'PY'
import json, os, shutil, subprocess, sys, time

run, root, data, count = sys.argv[1:5]
args = [run, "--data-dir", data, "scan_installs", json.dumps({"root": root})]
records = os.path.join(data, "installed.json")


def forget():
    shutil.rmtree(data, ignore_errors=True)


def once():
    subprocess.run(["sync", "-f", root], check=True)
    start = time.monotonic()
    child = subprocess.Popen(args, stdout=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    seconds = time.monotonic() - start
    if status != 0:
        sys.exit("scan_installs failed")
    return seconds, usage.ru_oublock * 512


def flushes():
    out = subprocess.run(["strace", "-f", "-c", "-e", "trace=syncfs,fsync,fdatasync", "-o", "/dev/stdout"]
                         + args, capture_output=True, text=True, check=True).stdout
    calls = {"syncfs": 0, "fsync": 0, "fdatasync": 0}
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[-1] in calls:
            calls[parts[-1]] = int(parts[3])
    return calls


def kept():
    total = os.path.getsize(records)
    for folder, _, names in os.walk(root):
        if ".vmq-installed.json" in names:
            total += os.path.getsize(os.path.join(folder, ".vmq-installed.json"))
    return total


def row(name, prepare):
    best = None
    for _ in range(int(os.environ.get("RUNS", "3"))):
        prepare()
        seconds, written = once()
        if best is None or seconds < best[0]:
            best = (seconds, written)
    prepare()
    calls = flushes()
    print(f"scan-{name}-{count}: seconds={best[0]:.3f} written_mib={best[1] / 2**20:.1f} "
          f"kept_mib={kept() / 2**20:.1f} syncfs={calls['syncfs']} fsync={calls['fsync']} "
          f"fdatasync={calls['fdatasync']}", flush=True)


row("fresh", forget)
forget()
once()
row("again", lambda: None)
PY
  rm -rf "$root" "$work/data-$count"
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
