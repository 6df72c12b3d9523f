#!/usr/bin/env bash
# Hashing, patch decoding, zip extraction and installs against openssl, zstd, 7zz and
# curl, in one run:
#   bench/engine.sh [BUILD_DIR]   (default: build; built with -DVMQ_BUILD_BENCH=ON if needed)
# Makes its files (a 1 GiB file to hash, a ~300 MB old/new pair and their patch) in a
# temporary folder and removes them at the end.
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

# An update of a 300 MB game archive: most blocks unchanged, some rewritten, some added.
head -c 314572800 /dev/urandom >"$work/old"
python3 - "$work/old" "$work/new" <<'PY'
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
zstd -q -f --long=31 --patch-from="$work/old" "$work/new" -o "$work/patch.zst"
"$bench" patch "$work/old" "$work/patch.zst" "$work/out"
cmp -s "$work/out" "$work/new" || { echo "apply_patch produced a wrong file" >&2; exit 1; }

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
