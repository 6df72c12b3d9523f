#!/usr/bin/env bash
# Hashing, patch decoding, zip extraction and installs against openssl, zstd, 7zz and
# curl, in one run:
#   bench/engine.sh [BUILD_DIR]   (default: build; built with -DVMQ_BUILD_BENCH=ON if needed)
# Makes its files (a 1 GiB file to hash, a ~300 MB old/new pair and their patch) in a
# temporary folder and removes them at the end. VMQ_BENCH_PATCH_GIB=N adds the patch
# rows for an old file of N GiB.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ ! -x "$build/bench/engine_bench" ]; then
  cmake -S . -B "$build" -G Ninja -DVMQ_BUILD_BENCH=ON >/dev/null
  cmake --build "$build" --target engine_bench >/dev/null
fi
bench=$(realpath "$build/bench/engine_bench")

work=$(mktemp -d "${TMPDIR:-/tmp}/vmq-engine-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

head -c 1073741824 /dev/urandom >"$work/big"
"$bench" sha256 "$work/big"
rm -f "$work/big"

# An update of a game archive: most blocks unchanged, some rewritten, some added.
make_update() {
  python3 - "$1" "$2" <<'PY'
import os, sys
src, dst = sys.argv[1], sys.argv[2]
block = 1 << 20
with open(src, "rb") as f, open(dst, "wb") as out:
    i = 0
    while chunk := f.read(block):
        if i % 25 == 7:
            chunk = os.urandom(64 * 1024) + chunk[64 * 1024:]
        out.write(chunk)
        if i % 100 == 50:
            out.write(os.urandom(256 * 1024))
        i += 1
PY
}

# The patch streamed through the update's decoder against `zstd -d --patch-from`:
# time, and peak memory as a ratio.
bench_patch() { # SIZE_BYTES ROUNDS
  head -c "$1" /dev/urandom >"$work/old"
  make_update "$work/old" "$work/new"
  # The zstd tool takes no old file past 2 GB; past it the bench makes the patch
  # the same way through the library.
  if [ "$1" -le $((2 << 30)) ]; then
    zstd -q -f -T0 --long=31 --patch-from="$work/old" "$work/new" -o "$work/patch.zst"
  else
    "$bench" make-patch "$work/old" "$work/new" "$work/patch.zst"
  fi
  "$bench" patch "$work/old" "$work/patch.zst" "$work/out" "$2"
  cmp -s "$work/out" "$work/new" || { echo "the patch decoder produced a wrong file" >&2; exit 1; }
  rm -f "$work/old" "$work/new" "$work/patch.zst" "$work/out"
}

# A 300 MB game archive; with VMQ_BENCH_PATCH_GIB=N also one of N GiB (room for
# about four times that on the temporary folder's disk), measured once. Past 2 GB
# only ours is measured: the zstd tool cannot decode with such an old file.
bench_patch 314572800 3
if [ -n "${VMQ_BENCH_PATCH_GIB:-}" ]; then
  echo "patch of a ${VMQ_BENCH_PATCH_GIB} GiB file:"
  bench_patch $((VMQ_BENCH_PATCH_GIB << 30)) 1
fi

# Zip extraction against `7zz x`: a game-shaped tree packed by 7zz with Deflate64
# and with deflate, extracted into fresh folders by both.
[ -x "$build/bench/zip_bench" ] || cmake --build "$build" --target zip_bench >/dev/null
python3 bench/make_game_tree.py "$work/game"
(cd "$work/game" && 7zz a -tzip -mm=Deflate64 "$work/game-deflate64.zip" . >/dev/null &&
  7zz a -tzip -mm=Deflate "$work/game-deflate.zip" . >/dev/null)
rm -rf "$work/game"
"$build/bench/zip_bench" zip-deflate64 "$work/game-deflate64.zip" "$work/zip"
"$build/bench/zip_bench" zip-deflate "$work/game-deflate.zip" "$work/zip"

# Installs over loopback HTTP (nginx) against curl and openssl: a fresh install from
# one bundle, and an update of 48 files of 20 MB, also with 20 ms added per request.
[ -x "$build/bench/pipeline_bench" ] || cmake --build "$build" --target pipeline_bench >/dev/null
rm -rf "$work"
bench/install.sh "$build"
