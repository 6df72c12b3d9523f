#!/usr/bin/env python3
"""Writes a save folder for the backup benchmark: 2,000 files of together 200 MB
(200,000,000 bytes) in 40 sub-folders, sizes spread from a few KiB to about 1 MB,
random bytes so that nothing compresses.

    make_save_tree.py OUT_DIR
"""
import os
import random
import sys

FILES = 2000
TOTAL = 200_000_000


def main():
    root = sys.argv[1]
    rnd = random.Random(15)
    weights = [rnd.lognormvariate(0, 1.0) for _ in range(FILES)]
    scale = TOTAL / sum(weights)
    sizes = [max(1, int(w * scale)) for w in weights]
    sizes[-1] += TOTAL - sum(sizes)
    for i, size in enumerate(sizes):
        folder = os.path.join(root, f"slot-group-{i % 40:02d}")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, f"save-{i:04d}.dat"), "wb") as out:
            out.write(rnd.randbytes(size))


if __name__ == "__main__":
    main()
