"""The demo site both durability tests run against: freshly written demo games,
each published at its oldest version, served on loopback for as long as the
`with` block lasts."""
import contextlib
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
    site = subprocess.Popen([site_binary, "--games", games, "--oldest"] + extra, stdout=subprocess.PIPE, text=True)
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
