#!/usr/bin/env bash
# Runs every fuzzer built in BUILD_DIR for at most SECONDS each, over a temporary
# copy of its seed corpus (fuzz/corpus/<name>/), and fails on any crash; as many at
# once as the machine has cores (VMQ_FUZZ_JOBS to set another number).
#   fuzz/run.sh BUILD_DIR SECONDS
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: fuzz/run.sh BUILD_DIR SECONDS" >&2
  exit 2
fi
build=$1
seconds=$2
here=$(cd "$(dirname "$0")" && pwd)
bin="$build/fuzz/bin"
if [ ! -d "$bin" ]; then
  echo "fuzz/run.sh: no fuzzers in $bin" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT

# One fuzzer a core at a time: each runs on one thread, so a machine of N cores
# fuzzes N of them at once for the same time each.
parallel=${VMQ_FUZZ_JOBS:-$(nproc)}

# Runs one fuzzer; its verdict goes to $work/<name>/verdict.
fuzz_one() {
  local fuzzer=$1 name
  name=$(basename "$fuzzer")
  if "$fuzzer" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=4096 -print_final_stats=1 \
      -artifact_prefix="$work/$name/artifacts/" "$work/$name/corpus" >"$work/$name/log" 2>&1; then
    echo ok >"$work/$name/verdict"
  else
    echo failed >"$work/$name/verdict"
  fi
}

names=()
for fuzzer in "$bin"/*; do
  [ -x "$fuzzer" ] || continue
  name=$(basename "$fuzzer")
  corpus="$work/$name/corpus"
  mkdir -p "$corpus" "$work/$name/artifacts"
  if [ -d "$here/corpus/$name" ]; then
    cp -R "$here/corpus/$name/." "$corpus/"
  fi
  while [ "$(jobs -rp | wc -l)" -ge "$parallel" ]; do
    wait -n || true
  done
  echo "fuzz: $name for ${seconds}s"
  fuzz_one "$fuzzer" &
  names+=("$name")
done
wait

failed=0
ran=0
for name in "${names[@]}"; do
  if [ "$(cat "$work/$name/verdict" 2>/dev/null)" != ok ]; then
    echo "fuzz: $name FAILED"
    tail -n 60 "$work/$name/log"
    for crash in "$work/$name/artifacts"/*; do
      [ -f "$crash" ] || continue
      echo "fuzz: crashing input $(basename "$crash") (base64):"
      base64 "$crash" | head -c 4096
      echo
    done
    failed=$((failed + 1))
  else
    echo "fuzz: $name $(grep -E '^stat::number_of_executed_units' "$work/$name/log" || true)"
  fi
  ran=$((ran + 1))
done

if [ "$ran" -eq 0 ]; then
  echo "fuzz/run.sh: no fuzzers in $bin" >&2
  exit 1
fi
echo "fuzz: $((ran - failed)) of $ran fuzzers without a crash"
[ "$failed" -eq 0 ]
