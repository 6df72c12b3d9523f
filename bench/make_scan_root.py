#!/usr/bin/env python3
"""Writes a games folder for the scan benchmark: COUNT install folders, each with
a game marker listing FILES files (their launcher writes no game files: the scan
reads only the markers) and an installed-files marker equal to its list, as an
install that completed leaves them. Every fifth game sits one level deeper, below
a folder of its own, as a shelf of games by platform would.

    make_scan_root.py ROOT COUNT [FILES]
"""
import hashlib
import json
import os
import sys


def main():
    root, count = sys.argv[1], int(sys.argv[2])
    files = int(sys.argv[3]) if len(sys.argv) > 3 else 40
    for n in range(count):
        slug = f"game-{n:05d}"
        folder = os.path.join(root, slug, "pc") if n % 5 == 0 else os.path.join(root, slug)
        os.makedirs(folder, exist_ok=True)
        entries = [{"path": f"{slug}.sh", "size": 20, "sha256": hashlib.sha256(slug.encode()).hexdigest()}]
        for i in range(files - 1):
            name = f"game/part{i:03d}.rpa"
            entries.append({"path": name, "size": 1000 + i,
                            "sha256": hashlib.sha256(f"{slug}/{name}".encode()).hexdigest()})
        listed = json.dumps(entries, separators=(",", ":"))
        marker = json.dumps({"slug": slug, "version": "1.0", "platform": "pc", "files": entries},
                            separators=(",", ":"))
        with open(os.path.join(folder, ".vmq-game.json"), "w") as f:
            f.write(marker)
        with open(os.path.join(folder, ".vmq-installed.json"), "w") as f:
            f.write(listed)


if __name__ == "__main__":
    main()
