#!/usr/bin/env python3
"""Writes what the install benchmark's web server serves, under OUT:

    make_install_site.py OUT

- www/bundle.bin (also as the site's /bundle answer): one bundle stream of a fresh
  install of about 1 GB (four large archives and 400 small files) for "bundle-game";
- www/files/update-game/pc/data/fileNN.bin: 48 files of 20 MB for "update-game";
- www/manifests/<slug>.json: both manifests;
- sign.conf: an nginx location answering the signing request for those 48 files
  with addresses on whatever host the request named;
- update/seed.json: an installed list of the 48 files with other hashes, so the
  install of "update-game" is an update that downloads all of them;
- update/peer-files.txt: the 48 paths, one a line;
- update-old/: the same update with the old version in place, as a real update
  has it: old/ holds 48 other files of 20 MB under the same paths and seed.json
  lists them with their own hashes;
- many/: a per-file update of 10,000 files of 1 KiB for "many-game", with the old
  version in place (old/, seed.json), served by a second server whose signing
  answer is many-sign.json.
- small-<N>/: a fresh install of N files of 1 KiB (N = 10,000 and 100,000) for
  "small-<N>": its bundle (bundle.bin), the same files as a tar (www/small-<N>.tar)
  and their sums for `sha256sum -c` (sums.txt);
- deep-250, deep-1000: a zip of one member 250 (1,000) folders deep, installed
  as an archive (signed by sign.conf);
- resume/: an install of 20,000 files of 4 KiB for "resume-game" (the files under
  www/files/resume-game/pc/, for a server that makes bundles) cut short after
  10,000 files and part of the next: ours-old/ holds what the first run left.
  "resume-rest" lists only the files the resumed run still needs, with the same
  bytes: its uninterrupted install moves what the resumed one does.
"""
import hashlib
import io
import json
import os
import struct
import sys

API = "wp-json/vmq-launcher/v1"


def manifest(slug, files):
    return {"game": slug, "version": "2.0", "platform": "pc", "distribution": "files", "files": files}


def write_old(out, entries, size):
    """The old version of `entries` under out/old, and its installed list."""
    seed = []
    for e in entries:
        data = os.urandom(size)
        target = os.path.join(out, "old", e["path"])
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        seed.append({"path": e["path"], "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    with open(os.path.join(out, "seed.json"), "w") as f:
        json.dump(seed, f)


def sign_conf(path, slug, entries, more=()):
    """`more`: (slug, entries) of other games to sign in the same answer."""
    urls = {}
    for game, listed in [(slug, entries)] + list(more):
        urls.update({e["path"]: "http://$http_host/files/%s/pc/" % game + e["path"] for e in listed})
    body = json.dumps({"expiresAt": 1900000000, "urls": urls}, separators=(",", ":"))
    with open(path, "w") as f:
        f.write("location = /%s/sign {\n  default_type application/json;\n  return 200 '%s';\n}\n" % (API, body))


def main():
    out = sys.argv[1]
    www = os.path.join(out, "www")
    os.makedirs(os.path.join(www, "manifests"), exist_ok=True)
    os.makedirs(os.path.join(www, API), exist_ok=True)
    os.makedirs(os.path.join(out, "update"), exist_ok=True)

    sizes = [240 << 20] * 4 + [100 << 10] * 400
    entries = []
    with open(os.path.join(www, "bundle.bin"), "wb") as bundle:
        for i, size in enumerate(sizes):
            path = f"game/archive{i}.rpa" if size > (1 << 20) else f"game/scripts/s{i}.rpyc"
            data = os.urandom(size)
            raw = path.encode()
            bundle.write(struct.pack(">I", len(raw)) + raw + struct.pack(">Q", size))
            bundle.write(data)
            entries.append({"path": path, "size": size, "sha256": hashlib.sha256(data).hexdigest()})
        bundle.write(b"\0\0\0\0")
    os.link(os.path.join(www, "bundle.bin"), os.path.join(www, API, "bundle"))
    with open(os.path.join(www, "manifests", "bundle-game.json"), "w") as f:
        json.dump(manifest("bundle-game", entries), f)

    entries = []
    seed = []
    for i in range(48):
        path = f"data/file{i:02d}.bin"
        data = os.urandom(20 << 20)
        target = os.path.join(www, "files", "update-game", "pc", path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        entries.append({"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
        seed.append({"path": path, "size": len(data), "sha256": "0" * 64})
    with open(os.path.join(www, "manifests", "update-game.json"), "w") as f:
        json.dump(manifest("update-game", entries), f)
    with open(os.path.join(out, "update", "seed.json"), "w") as f:
        json.dump(seed, f)
    with open(os.path.join(out, "update", "peer-files.txt"), "w") as f:
        f.write("".join(e["path"] + "\n" for e in entries))

    sign_conf(os.path.join(out, "sign.conf"), "update-game", entries,
              [deep_game(www, depth) for depth in (250, 1000)])
    os.makedirs(os.path.join(out, "update-old"), exist_ok=True)
    write_old(os.path.join(out, "update-old"), entries, 20 << 20)

    entries = []
    for i in range(10000):
        path = f"data/d{i // 1000}/f{i:05d}.bin"
        data = os.urandom(1024)
        target = os.path.join(www, "files", "many-game", "pc", path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        entries.append({"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    with open(os.path.join(www, "manifests", "many-game.json"), "w") as f:
        json.dump(manifest("many-game", entries), f)
    os.makedirs(os.path.join(out, "many"), exist_ok=True)
    write_old(os.path.join(out, "many"), entries, 1024)
    # Too long for an nginx string: a file, whose ORIGIN the bench script fills in.
    urls = {e["path"]: "ORIGIN/files/many-game/pc/" + e["path"] for e in entries}
    with open(os.path.join(out, "many-sign.json"), "w") as f:
        json.dump({"expiresAt": 1900000000, "urls": urls}, f, separators=(",", ":"))

    for count in (10000, 100000):
        small_game(out, www, count)
    resume_game(out, www)


def deep_game(www, depth):
    """"deep-<depth>", published as a zip of one member <depth> folders deep; its
    slug and manifest entries."""
    import zipfile
    slug = "deep-%d" % depth
    path = slug + ".zip"
    target = os.path.join(www, "files", slug, "pc", path)
    os.makedirs(os.path.dirname(target), exist_ok=True)
    with zipfile.ZipFile(target, "w") as z:
        z.writestr("/".join(["d"] * depth + ["member.txt"]), b"deep\n")
    with open(target, "rb") as f:
        data = f.read()
    entries = [{"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()}]
    listed = manifest(slug, entries)
    listed["distribution"] = "archive"
    with open(os.path.join(www, "manifests", slug + ".json"), "w") as f:
        json.dump(listed, f)
    return slug, entries


def small_game(out, www, count):
    import tarfile
    slug = "small-%d" % count
    folder = os.path.join(out, slug)
    os.makedirs(folder, exist_ok=True)
    entries = []
    with open(os.path.join(folder, "bundle.bin"), "wb") as bundle, \
            tarfile.open(os.path.join(www, slug + ".tar"), "w", format=tarfile.GNU_FORMAT) as tar, \
            open(os.path.join(folder, "sums.txt"), "w") as sums:
        for i in range(count):
            path = "game/d%03d/f%06d.bin" % (i // 1000, i)
            data = os.urandom(1024)
            raw = path.encode()
            bundle.write(struct.pack(">I", len(raw)) + raw + struct.pack(">Q", len(data)) + data)
            info = tarfile.TarInfo(path)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
            digest = hashlib.sha256(data).hexdigest()
            sums.write("%s  %s\n" % (digest, path))
            entries.append({"path": path, "size": len(data), "sha256": digest})
        bundle.write(b"\0\0\0\0")
    with open(os.path.join(www, "manifests", slug + ".json"), "w") as f:
        json.dump(manifest(slug, entries), f)


def resume_game(out, www):
    files = os.path.join(www, "files", "resume-game", "pc")
    old = os.path.join(out, "resume", "ours-old")
    entries = []
    for i in range(20000):
        path = "game/d%03d/f%06d.bin" % (i // 1000, i)
        data = os.urandom(4096)
        for base, keep in ((files, len(data)), (old, len(data) if i < 10000 else 1000 if i == 10000 else 0)):
            if not keep:
                continue
            target = os.path.join(base, path)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(data[:keep])
        entries.append({"path": path, "size": len(data), "sha256": hashlib.sha256(data).hexdigest()})
    with open(os.path.join(www, "manifests", "resume-game.json"), "w") as f:
        json.dump(manifest("resume-game", entries), f)
    with open(os.path.join(www, "manifests", "resume-rest.json"), "w") as f:
        json.dump(manifest("resume-rest", entries[10000:]), f)
    os.symlink("resume-game", os.path.join(www, "files", "resume-rest"))


if __name__ == "__main__":
    main()
