#!/usr/bin/env python3
"""Writes a library document like the site's answer to GET /library.

    bench/make_library.py OUT [BYTES]

Games with every field filled as the site fills them (long descriptions and
change logs with escapes and non-ASCII text, screenshot lists, store links,
version aliases, ratings), until the document is about BYTES long (default
2 MiB). The same arguments always give the same bytes.
"""
import json
import random
import sys

WORDS = ("the night was long and the city lights burned over the harbour where "
         "she waited for a letter that never came café naïve 雪 ♥ \"quoted\" "
         "back\\slash tab\there new\nline").split(" ")


def text(rng, words):
    return " ".join(rng.choice(WORDS) for _ in range(words))


def game(rng, i):
    slug = f"game-{i:04d}"
    versions = [f"1.{n}.{rng.randint(0, 9)}" for n in range(rng.randint(1, 8), 0, -1)]
    g = {
        "slug": slug,
        "title": text(rng, 3).title(),
        "requiredTier": rng.randint(0, 4),
        "version": versions[0],
        "distribution": rng.choice(["zip", "patch", "bundle"]),
        "displayVersion": "v" + versions[0],
        "unlocked": rng.random() < 0.7,
        "platform": rng.choice(["pc", "mac", "android"]),
        "platforms": {"pc": True, "mac": rng.random() < 0.5, "android": rng.random() < 0.3},
        "androidPackage": f"com.studio.{slug.replace('-', '')}",
        "androidVersionName": versions[0],
        "completed": rng.random() < 0.4,
        "isNtr": rng.random() < 0.2,
        "ntrLevel": rng.randint(0, 3),
        "displayOrder": i,
        "updatedAt": f"2025-{rng.randint(1, 12):02d}-{rng.randint(1, 28):02d}T10:00:00Z",
        "description": text(rng, rng.randint(80, 200)),
        "cover": f"https://cdn.example.test/{slug}/cover.webp",
        "banner": f"https://cdn.example.test/{slug}/banner.webp",
        "screenshots": [f"https://cdn.example.test/{slug}/shot-{n}.webp" for n in range(rng.randint(3, 10))],
        "changelog": text(rng, rng.randint(40, 150)),
        "patchNotes": text(rng, rng.randint(10, 60)),
        "storeLinks": [{"name": s, "url": f"https://{s.lower()}.example.test/{slug}"}
                       for s in rng.sample(["Steam", "Itch", "Patreon", "Site"], rng.randint(0, 3))],
        "olderRelease": rng.random() < 0.1,
        "versionsNewestFirst": versions,
        "versionAliases": {v: v.replace(".", "_") for v in versions[:3]},
        "releaseDate": 1600000000 + rng.randint(0, 100000000),
        "rating": {"avg": round(rng.uniform(1, 5), 2), "ratingCount": rng.randint(0, 5000),
                   "reviewCount": rng.randint(0, 900)},
        "tags": [text(rng, 1) for _ in range(rng.randint(0, 6))],
    }
    if rng.random() < 0.3:
        g["pending"] = {"version": "2.0.0", "unlockTier": rng.randint(1, 4),
                        "unlocksAt": 1700000000 + rng.randint(0, 1000000)}
    return g


def main():
    out = sys.argv[1]
    size = int(sys.argv[2]) if len(sys.argv) > 2 else 2 * 1024 * 1024
    rng = random.Random(20240601)
    games = []
    total = 0
    while total < size:
        g = game(rng, len(games))
        total += len(json.dumps(g, ensure_ascii=False).encode()) + 1
        games.append(g)
    with open(out, "w", encoding="utf-8") as f:
        json.dump({"tier": 3, "games": games}, f, ensure_ascii=False, separators=(",", ":"))


if __name__ == "__main__":
    main()
