#!/usr/bin/env python3
"""Writes a folder shaped like a Ren'Py game for the extraction benchmark
(about 310 MB): four large archives of mixed compressible and random blocks,
1500 script files of text and 200 incompressible images.

    make_game_tree.py OUT_DIR
"""
import os
import random
import sys


def main():
    root = sys.argv[1]
    rnd = random.Random(11)
    words = [bytes(rnd.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(rnd.randint(2, 9))) for _ in range(3000)]

    def text(n):
        out = bytearray()
        while len(out) < n:
            out += b"    " * rnd.randint(0, 3) + b" ".join(rnd.choice(words) for _ in range(rnd.randint(3, 12))) + b"\n"
        return bytes(out[:n])

    def mixed(n):
        pool = [rnd.randbytes(4096) for _ in range(64)]
        out = bytearray()
        while len(out) < n:
            k = rnd.random()
            if k < 0.35:
                out += rnd.randbytes(4096)
            elif k < 0.7:
                out += rnd.choice(pool)
            else:
                out += text(4096)
        return bytes(out[:n])

    for folder in ("game/images", "game/scripts"):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for i in range(4):
        with open(os.path.join(root, f"game/archive{i}.rpa"), "wb") as f:
            f.write(mixed(60 << 20))
    for i in range(1500):
        with open(os.path.join(root, f"game/scripts/s{i}.rpy"), "wb") as f:
            f.write(text(rnd.randint(2000, 60000)))
    for i in range(200):
        with open(os.path.join(root, f"game/images/i{i}.png"), "wb") as f:
            f.write(rnd.randbytes(rnd.randint(20000, 200000)))


if __name__ == "__main__":
    main()
