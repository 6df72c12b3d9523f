"""The demo site both durability tests run against: freshly written demo games,
each published at its oldest version, served on loopback for as long as the
`with` block lasts."""
import contextlib
import json
import os
import subprocess
import sys
import urllib.request

SOURCE = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))


@contextlib.contextmanager
def demo_site(site_binary, game_binary, games, release=None):
    """Writes the demo games into `games`, starts the site and yields its origin;
    `release` is a signed launcher package and its version, for the site to offer."""
    subprocess.run([sys.executable, os.path.join(SOURCE, "tools", "demo-site", "make_demo_games.py"), games,
                    "--game-binary", game_binary], check=True, stdout=subprocess.DEVNULL)
    extra = ["--release", release[0], "--release-version", release[1]] if release else []
    with games_site(site_binary, games, ["--oldest"] + extra) as origin:
        yield origin


@contextlib.contextmanager
def reupload_site(site_binary, games, work, slug):
    """A second site over the games of `games`, serving the files of the newest
    version of `slug` under the version text of its oldest: a new upload of the same
    version, with the patches from the oldest. Yields its origin."""
    index_path = os.path.join(games, "demo-games.json")
    with open(index_path) as f:
        index = json.load(f)
    for game in index["games"]:
        if game["slug"] == slug:
            game["versions"][-1]["version"] = game["versions"][0]["version"]
    copy = os.path.join(work, "reupload")
    os.makedirs(copy)
    for name in os.listdir(games):
        if name != "demo-games.json":
            os.symlink(os.path.join(os.path.abspath(games), name), os.path.join(copy, name))
    with open(os.path.join(copy, "demo-games.json"), "w") as f:
        json.dump(index, f)
    with games_site(site_binary, copy, []) as origin:
        yield origin


@contextlib.contextmanager
def many_files_site(site_binary, games, work, slug, count):
    """A third site over the games of `games` and one more, `slug`, published file
    by file: `count` small files in 1.0, each with other bytes in 1.1 and no
    patches, so that an update fetches them all whole. Yields its origin."""
    copy = os.path.join(work, "many-files")
    os.makedirs(copy)
    for name in os.listdir(games):
        if name != "demo-games.json":
            os.symlink(os.path.join(os.path.abspath(games), name), os.path.join(copy, name))
    versions = []
    for n, version in enumerate(("1.0", "1.1")):
        folder = os.path.join(slug, version)
        for i in range(count):
            target = os.path.join(copy, folder, "game", "notes", "n%03d.txt" % i)
            os.makedirs(os.path.dirname(target), exist_ok=True)
            with open(target, "wb") as f:
                f.write(("note %d of version %s\n" % (i, version)).encode() * (8 + n))
        versions.append({"version": version, "folder": folder})
    with open(os.path.join(games, "demo-games.json")) as f:
        index = json.load(f)
    index["games"].append({"slug": slug, "distribution": "bundle", "versions": versions})
    with open(os.path.join(copy, "demo-games.json"), "w") as f:
        json.dump(index, f)
    with games_site(site_binary, copy, ["--oldest"]) as origin:
        yield origin


@contextlib.contextmanager
def games_site(site_binary, games, options):
    site = subprocess.Popen([site_binary, "--games", games] + options, stdout=subprocess.PIPE, text=True)
    try:
        first = site.stdout.readline()
        if not first.startswith("demo-site listening on "):
            sys.exit("FAILED: the demo site did not start")
        yield first.split()[-1]
    finally:
        site.kill()
        site.wait()


def publish(origin, slug, version):
    """Makes the site offer `version` of `slug`."""
    request = urllib.request.Request("%s/demo/publish?slug=%s&version=%s" % (origin, slug, version), data=b"")
    urllib.request.urlopen(request).read()
