#!/usr/bin/env python3
"""Writes the sprite benchmark's game: an installed Ren'Py game whose images.rpa
holds 10,000 sprite images (RPA-3.0, index pickled by Python at protocol 2 with a
key), and a sprite folder holding 500 of those images as loose files.

    make_sprite_game.py OUT_DIR

OUT_DIR/archive-data  data folder whose installed.json installs "demo" from OUT_DIR/install
OUT_DIR/loose-data    data folder whose sprite-roots.json maps "demo" to OUT_DIR/root
OUT_DIR/requests.txt  the 500 sprite:// addresses, one per line
"""
import json
import os
import random
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fixtures"))
from make_rpa import Rpa  # noqa: E402

MEMBERS = 10000
REQUESTS = 500


def main():
    out = os.path.abspath(sys.argv[1])
    rnd = random.Random(5)
    names = ["images/characters/c%03d/pose-%02d.png" % (i // 40, i % 40) for i in range(MEMBERS)]
    rpa = Rpa(0x42424242)
    chosen = set(rnd.sample(range(MEMBERS), REQUESTS))
    os.makedirs(os.path.join(out, "root"))
    requests = []
    for i, name in enumerate(names):
        data = b"\x89PNG\r\n\x1a\n" + rnd.randbytes(rnd.randint(2048, 12288))
        rpa.add(name, data)
        if i in chosen:
            path = os.path.join(out, "root", name)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(data)
            requests.append("sprite://localhost/demo/" + name.replace("/", "%2F", 1))
    rnd.shuffle(requests)
    rpa.write(os.path.join(out, "install", "game", "images.rpa"), protocol=2)

    os.makedirs(os.path.join(out, "archive-data"))
    with open(os.path.join(out, "archive-data", "installed.json"), "w") as f:
        json.dump([{"slug": "other", "installPath": os.path.join(out, "nowhere"), "version": "1", "platform": "pc"},
                   {"slug": "demo", "installPath": os.path.join(out, "install"), "version": "1.0",
                    "platform": "pc"}], f)
    os.makedirs(os.path.join(out, "loose-data"))
    with open(os.path.join(out, "loose-data", "sprite-roots.json"), "w") as f:
        json.dump({"other": os.path.join(out, "nowhere"), "demo": os.path.join(out, "root")}, f)
    with open(os.path.join(out, "requests.txt"), "w") as f:
        f.write("\n".join(requests) + "\n")


if __name__ == "__main__":
    main()
