#!/usr/bin/env python3
"""Writes the demo catalogue's games, as the demo site publishes them.

    make_demo_games.py OUT_DIR --game-binary PATH

PATH is the built demo-game program; each game's launch script starts a copy of
it. OUT_DIR must not exist yet. It receives:

OUT_DIR/demo-games.json   the index the demo site reads (demo-site --games OUT_DIR):
                          per game its slug, distribution, sprite manifest and
                          versions (oldest first), each version a folder whose
                          files are the version's files, with the zstd patches
                          from the version before it
OUT_DIR/<slug>/<version>/ the files of one version
OUT_DIR/<slug>/patches/<from>-<to>/<path>.zst  patches made by zstd --patch-from
OUT_DIR/<slug>/sprites.json  the sprite manifest published for the game

The games: two Ren'Py-style games published file by file ("bundle"), each in
versions 1.0 and 1.1 (1.1 changes the archives and a text, adds a file and drops
one); a Ren'Py-style game published as one zip ("archive"); and an art book
published as a single file ("file"). A Ren'Py-style game holds "<Name>.sh", which
starts lib/py3-linux-x86_64/<Name>, game/images.rpa with the sprites,
game/scripts.rpa whose compiled options name the version, and game/demo.txt with
the title and version that the program shows. Everything is deterministic, so a
second run writes the same bytes.
"""
import argparse
import io
import json
import math
import os
import pickle
import random
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "fixtures"))
from make_rpa import Rpa, rpyc, statements  # noqa: E402

SPRITES = "images/sprites"
LIB = "lib/py3-linux-x86_64"

# PNG ------------------------------------------------------------------------


def png(width, height, shapes):
    """An RGBA PNG; shapes are ("ellipse", cx, cy, rx, ry, rgba) or ("rect", x0, y0, x1, y1, rgba),
    painted in order over a transparent canvas."""
    rows = [bytearray(width * 4) for _ in range(height)]

    def span(y, x0, x1, rgba):
        x0, x1 = max(0, int(x0)), min(width, int(x1))
        if 0 <= y < height and x1 > x0:
            rows[y][x0 * 4:x1 * 4] = bytes(rgba) * (x1 - x0)

    for kind, a, b, c, d, rgba in shapes:
        if kind == "rect":
            for y in range(int(b), int(d)):
                span(y, a, c, rgba)
            continue
        for y in range(int(b - d), int(b + d) + 1):
            t = (y - b) / d
            if abs(t) <= 1:
                half = c * math.sqrt(1 - t * t)
                span(y, a - half, a + half + 1, rgba)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\0" + bytes(row) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def layer(*shapes):
    """One layer of a composite figure, in the viewer's 520 by 460 box."""
    return png(520, 460, shapes)


SKIN = (241, 206, 184, 255)
INK = (58, 40, 62, 255)
MOUTH = (176, 62, 92, 255)


def figure(hair, outfit, extra_outfit, accessory, prefix):
    """The layers of a composite character: body, two outfits, hair, an accessory and two faces."""
    return {
        prefix + "/body.png": layer(("ellipse", 260, 130, 70, 80, SKIN), ("rect", 238, 195, 282, 240, SKIN),
                                    ("ellipse", 260, 380, 120, 130, SKIN)),
        prefix + "/outfit-a.png": layer(("ellipse", 260, 385, 124, 125, outfit), ("rect", 130, 440, 390, 460, outfit)),
        prefix + "/outfit-b.png": layer(("ellipse", 260, 385, 126, 128, extra_outfit),
                                        ("ellipse", 260, 300, 8, 8, (231, 180, 76, 255)),
                                        ("ellipse", 260, 340, 8, 8, (231, 180, 76, 255))),
        prefix + "/hair.png": layer(("ellipse", 260, 86, 82, 40, hair), ("rect", 178, 86, 200, 200, hair),
                                    ("rect", 320, 86, 342, 200, hair)),
        prefix + "/accessory.png": layer(accessory),
        prefix + "/smile.png": layer(("ellipse", 236, 126, 7, 9, INK), ("ellipse", 284, 126, 7, 9, INK),
                                     ("ellipse", 260, 162, 22, 8, MOUTH)),
        prefix + "/sad.png": layer(("ellipse", 236, 130, 7, 5, INK), ("ellipse", 284, 130, 7, 5, INK),
                                   ("ellipse", 260, 170, 16, 4, MOUTH)),
    }


def option(id_, label, **fields):
    return dict(id=id_, label=label, **fields)


def composite_character(id_, name, variant, prefix, outfits, accessory_label):
    faces = [option("smile", "Smile", image=prefix + "/smile.png"), option("sad", "Sad", image=prefix + "/sad.png")]
    return {
        "id": id_, "name": name, "kind": "composite", "variant": variant,
        "axes": [
            {"id": "body", "label": "Body", "type": "single", "options": [option("base", "Base", image=prefix + "/body.png")]},
            {"id": "outfit", "label": "Outfit", "type": "single", "defaultOption": "a",
             "options": [option("a", outfits[0], image=prefix + "/outfit-a.png"),
                         option("b", outfits[1], image=prefix + "/outfit-b.png")]},
            {"id": "hair", "label": "Hair", "type": "single", "options": [option("down", "Down", image=prefix + "/hair.png")]},
            {"id": "face", "label": "Face", "type": "single", "options": faces},
            {"id": "extra", "label": "Extras", "type": "multi", "optional": True,
             "options": [option("acc", accessory_label, image=prefix + "/accessory.png")]},
        ],
        "defaultExpression": "smile",
        "expressions": faces,
    }


def json_bytes(value):
    return json.dumps(value, indent=1).encode()


# A Live2D model of the pages' own runtime: settings, a moc, a texture, an idle
# motion and an expression.


def live2d_files(prefix):
    face = png(256, 256, [("ellipse", 128, 96, 116, 96, (62, 110, 160, 255)), ("ellipse", 128, 128, 96, 104, SKIN),
                          ("ellipse", 100, 110, 10, 14, INK), ("ellipse", 156, 110, 10, 14, INK),
                          ("ellipse", 128, 168, 30, 8, MOUTH)])
    moc = b"MOC3" + bytes([4]) + bytes(123)
    return {
        prefix + "/noor.model3.json": json_bytes({
            "Version": 3,
            "FileReferences": {"Moc": "noor.moc3", "Textures": ["noor.1024/texture_00.png"]},
            "Groups": [{"Target": "Parameter", "Name": "EyeBlink", "Ids": ["ParamEyeLOpen", "ParamEyeROpen"]}],
        }),
        prefix + "/noor.moc3": moc,
        prefix + "/noor.1024/texture_00.png": face,
        prefix + "/joy.exp3.json": json_bytes({"Type": "Live2D Expression", "Parameters": [{"Id": "ParamMouthForm", "Value": 1}]}),
        "motions/idle.motion3.json": json_bytes({
            "Version": 3, "Meta": {"Duration": 4, "Fps": 30, "Loop": True, "CurveCount": 1},
            "Curves": [{"Target": "Parameter", "Id": "ParamAngleX", "Segments": [0, 0, 1, 1, 10, 3, 10, 4, 0]}],
        }),
    }


LIVE2D_CHARACTER = {
    "id": "noor", "name": "Noor", "kind": "live2d", "variant": "Live2D", "idleMotion": "motions/idle.motion3.json",
    "axes": [{"id": "look", "label": "Look", "type": "single",
              "options": [option("everyday", "Everyday", model="noor/noor.model3.json", params={"ParamCheek": 0.5})]}],
    "expressions": [option("neutral", "Neutral"), option("joy", "Joy", file="noor/joy.exp3.json")],
}

# Games ------------------------------------------------------------------------

GAMES = [
    {
        "slug": "moonlit-letters", "title": "Moonlit Letters", "name": "MoonlitLetters", "distribution": "bundle",
        "versions": ["1.0", "1.1"],
        "sprites": lambda: {**figure((58, 44, 96, 255), (64, 178, 170, 255), (74, 52, 120, 255),
                                     ("ellipse", 260, 62, 60, 22, (214, 93, 177, 255)), "mira"),
                            **live2d_files("noor")},
        "cast": [composite_character("mira", "Mira", "The letter writer", "mira", ("Coat", "Evening dress"), "Beret"),
                 LIVE2D_CHARACTER],
    },
    {
        "slug": "quiet-harbor", "title": "Quiet Harbor", "name": "QuietHarbor", "distribution": "bundle",
        "versions": ["1.0", "1.1"],
        "sprites": lambda: figure((150, 90, 40, 255), (40, 92, 150, 255), (200, 200, 190, 255),
                                  ("rect", 180, 40, 340, 70, (30, 40, 60, 255)), "keeper"),
        "cast": [composite_character("keeper", "Ansel", "Lighthouse keeper", "keeper", ("Oilskin", "Sunday best"),
                                     "Cap")],
    },
    {
        "slug": "paper-comets", "title": "Paper Comets", "name": "PaperComets", "distribution": "archive",
        "versions": ["0.7.1"],
    },
    {
        "slug": "lantern-sketches", "title": "Lantern Sketches", "distribution": "file", "versions": ["1.0"],
    },
]


def options_script(version):
    return rpyc([(1, statements(version)), (2, zlib.compress(b"options"))])


def scripts_rpa(version, seed):
    rnd = random.Random(seed)
    rpa = Rpa(0x5EED0000 + seed)
    rpa.add("options.rpyc", options_script(version))
    story = pickle.dumps(("script.rpy", ["say %d" % rnd.randrange(1000) for _ in range(400)]), 2)
    rpa.add("script.rpyc", rpyc([(1, zlib.compress(story))]))
    return rpa


def launch_script(name):
    return ("#!/bin/sh\n"
            "# Starts the game's program for this machine, as a Ren'Py game's launcher does.\n"
            "ROOT=$(cd \"$(dirname \"$0\")\" && pwd)\n"
            "LIB=\"$ROOT/%s\"\n"
            "if ! test -x \"$LIB/%s\"; then\n"
            "    echo \"The game's program was not found in $LIB.\" >&2\n"
            "    exit 1\n"
            "fi\n"
            "exec \"$LIB/%s\" \"$ROOT/game\" \"$@\"\n" % (LIB, name, name)).encode()


def renpy_files(game, version, binary, seed):
    """path -> bytes of one version of a Ren'Py-style game."""
    rnd = random.Random(seed)
    later = version != game["versions"][0]
    files = {
        game["name"] + ".sh": launch_script(game["name"]),
        LIB + "/" + game["name"]: binary,
        "game/demo.txt": ("%s\n%s\n" % (game["title"], version)).encode(),
        "README.txt": ("%s %s\n\nA demo game of the Velmora launcher.%s\n" % (
            game["title"], version, "\nThis version adds an epilogue." if later else "")).encode(),
        # Unchanged between versions: an update leaves it alone.
        "game/audio/theme.ogg": rnd.randbytes(192 * 1024),
    }
    scripts = scripts_rpa(version, seed)
    if later:
        files["game/epilogue.txt"] = ("The epilogue of %s.\n" % game["title"]).encode()
    else:
        files["game/notes-1.0.txt"] = b"Notes that the next version drops.\n"
    files["game/scripts.rpa"] = rpa_bytes(scripts)
    if "sprites" in game:
        images = Rpa(0x42420000 + seed)
        sprites = game["sprites"]()
        if not later:
            # The accessory arrives with the later version.
            sprites = {path: data for path, data in sprites.items() if not path.endswith("/accessory.png")}
        for path, data in sorted(sprites.items()):
            images.add(SPRITES + "/" + path, data)
        files["game/images.rpa"] = rpa_bytes(images)
    return files


def rpa_bytes(rpa):
    with tempfile.TemporaryDirectory() as scratch:
        path = os.path.join(scratch, "game", "archive.rpa")
        rpa.write(path, protocol=2)
        with open(path, "rb") as f:
            return f.read()


def is_program(data):
    return data.startswith(b"#!") or data.startswith(b"\x7fELF")


def write_tree(folder, files):
    for path, data in files.items():
        target = os.path.join(folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        if is_program(data):
            os.chmod(target, 0o755)


def write_patches(out, slug, old_version, new_version, old, new):
    """zstd patches for the paths both versions hold with different bytes; answers the index's deltas."""
    deltas = []
    for path in sorted(set(old) & set(new)):
        if old[path] == new[path]:
            continue
        patch = os.path.join(slug, "patches", "%s-%s" % (old_version, new_version), path + ".zst")
        os.makedirs(os.path.dirname(os.path.join(out, patch)), exist_ok=True)
        subprocess.run(["zstd", "-q", "-f", "--patch-from=" + os.path.join(out, slug, old_version, path),
                        os.path.join(out, slug, new_version, path), "-o", os.path.join(out, patch)], check=True)
        deltas.append({"path": path, "fromVersion": old_version, "patch": patch})
    return deltas


def zip_game(game, version, binary, seed):
    files = renpy_files(game, version, binary, seed)
    name = "%s-%s-pc.zip" % (game["name"], version)
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as z:
        for path, data in sorted(files.items()):
            info = zipfile.ZipInfo(path, date_time=(2026, 12, 1, 12, 0, 0))
            info.compress_type = zipfile.ZIP_DEFLATED
            info.external_attr = (0o100755 if is_program(data) else 0o100644) << 16
            z.writestr(info, data)
    return {name: buffer.getvalue()}


def art_book(game, version):
    page = png(600, 800, [("rect", 0, 0, 600, 800, (36, 30, 52, 255)),
                          ("ellipse", 300, 330, 150, 190, (240, 196, 96, 255)),
                          ("ellipse", 300, 330, 110, 150, (252, 232, 170, 255)),
                          ("rect", 250, 100, 350, 150, (90, 70, 60, 255)),
                          ("rect", 200, 560, 400, 590, (90, 70, 60, 255))])
    return {"%s-ArtBook-%s.png" % (game["title"].replace(" ", ""), version): page}


def main():
    parser = argparse.ArgumentParser(description="Writes the demo catalogue's games.")
    parser.add_argument("out_dir")
    parser.add_argument("--game-binary", required=True, help="the built demo-game program")
    args = parser.parse_args()
    out = os.path.abspath(args.out_dir)
    os.makedirs(out)
    with open(args.game_binary, "rb") as f:
        binary = f.read()

    index = []
    for number, game in enumerate(GAMES):
        entry = {"slug": game["slug"], "distribution": game["distribution"], "versions": []}
        previous = None
        for version in game["versions"]:
            if game["distribution"] == "archive":
                files = zip_game(game, version, binary, number)
            elif game["distribution"] == "file":
                files = art_book(game, version)
            else:
                files = renpy_files(game, version, binary, number)
            folder = os.path.join(game["slug"], version)
            write_tree(os.path.join(out, folder), files)
            listed = {"version": version, "folder": folder}
            if previous is not None:
                listed["deltas"] = write_patches(out, game["slug"], previous[0], version, previous[1], files)
            entry["versions"].append(listed)
            previous = (version, files)
        if "cast" in game:
            manifest = {"gameSlug": game["slug"], "manifestVersion": 1,
                        "assets": {"archive": "images.rpa", "prefix": SPRITES}, "characters": game["cast"]}
            entry["sprites"] = os.path.join(game["slug"], "sprites.json")
            with open(os.path.join(out, entry["sprites"]), "w") as f:
                json.dump(manifest, f, indent=1)
        index.append(entry)
    with open(os.path.join(out, "demo-games.json"), "w") as f:
        json.dump({"games": index}, f, indent=1)


if __name__ == "__main__":
    main()
