#!/usr/bin/env python3
"""Writes an installed game of COUNT small files for the manifest memory benchmark:
FOLDER holds the files and both markers listing them, as a completed install
leaves them, and MANIFEST the site's manifest of that same version, so that an
install of it into FOLDER has nothing to fetch.

    make_manifest_game.py FOLDER MANIFEST COUNT [SLUG]
"""
import hashlib
import json
import os
import sys


def main():
    folder, manifest, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    slug = sys.argv[4] if len(sys.argv) > 4 else "big-game"
    entries = []
    for i in range(count):
        path = f"game/images/set{i // 1000:03d}/sprite_{i:06d}.png"
        data = f"{path}\n".encode()
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        entries.append({"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    compact = {"separators": (",", ":")}
    with open(os.path.join(folder, ".vmq-installed.json"), "w") as f:
        json.dump(entries, f, **compact)
    with open(os.path.join(folder, ".vmq-game.json"), "w") as f:
        json.dump({"slug": slug, "version": "1.0", "platform": "pc", "files": entries}, f, **compact)
    with open(manifest, "w") as f:
        json.dump({"game": slug, "version": "1.0", "platform": "pc", "distribution": "files", "files": entries},
                  f, **compact)


if __name__ == "__main__":
    main()
