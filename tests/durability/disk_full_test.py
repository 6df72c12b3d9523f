#!/usr/bin/env python3
"""A fresh install and an update that run out of space, on loop-mounted ext4 and
XFS (XFS where mkfs.xfs is installed).

    disk_full_test.py VMQ_RUN DEMO_SITE DEMO_GAME

Each case starts from the same image (the demo game "moonlit-letters" installed at
1.0, 1.1 published), fills the file system with one file until only a given
number of bytes is free, and runs the command. It must answer the version with
exactly its files, or fail with the system's "No space left on device"; an
update that failed and left files of both versions must be refused by
launch_game with the unfinished-update sentence, and one that failed before it
changed a file (staging files aside) must launch. Then the filler is removed and
the same command runs again: it must answer the version and leave exactly its
files, and after an update the game must start.

Needs root and loop devices; without them the test is skipped (exit 77).
Prints "FS OPERATION: broken/cases" per line; any broken case fails it.
KEEP=1 leaves the work folder.
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from demo_site import demo_site, publish  # noqa: E402

MOON = "moonlit-letters"
HARBOR = "quiet-harbor"
NO_SPACE = "No space left on device"
UNFINISHED = "The update to v1.1 did not finish. Resume it, or verify and repair the game, before playing."
KiB = 1 << 10
# Free bytes left for the command: from nothing at all through the sizes of the
# demo games' files (a version holds about 250 KiB, an update by patches writes
# far less), and then plenty.
FREE = (0, 4 * KiB, 8 * KiB, 12 * KiB, 16 * KiB, 24 * KiB, 40 * KiB, 64 * KiB, 96 * KiB, 128 * KiB,
        176 * KiB, 240 * KiB, 10 * 1024 * KiB)


def sh(*cmd):
    return subprocess.run(list(cmd), capture_output=True, text=True, check=True)


def tree(folder):
    """Relative path -> SHA-256 of every file under `folder`, launcher files aside."""
    out = {}
    for base, folders, files in os.walk(folder):
        # The launcher's staging folder holds no file of any version.
        folders[:] = [name for name in folders if not name.startswith(".vmq-")]
        for name in files:
            if name.startswith(".vmq-"):
                continue
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


class Lab:
    def __init__(self, runner, origin, work, fs_type):
        self.runner, self.origin, self.fs_type = runner, origin, fs_type
        self.mnt = os.path.join(work, "mnt")
        self.data = os.path.join(self.mnt, "data")
        self.filler = os.path.join(self.mnt, "filler")
        self.baseline = os.path.join(work, "baseline.img")
        self.trial_image = os.path.join(work, "trial.img")
        os.makedirs(self.mnt)

    def folder(self, slug):
        return os.path.join(self.mnt, "installs", slug)

    def mount(self, image):
        options = "loop,nouuid" if self.fs_type == "xfs" else "loop"
        sh("mount", "-t", self.fs_type, "-o", options, image, self.mnt)

    def unmount(self):
        sh("umount", self.mnt)

    def run(self, name, args):
        """(answer, None) or (None, error text)."""
        env = dict(os.environ, VMQ_DEMO_GAME_SECONDS="0")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run([self.runner, "--data-dir", self.data, "--site", self.origin, "--token",
                               "demo-token", name, json.dumps(args)], capture_output=True, text=True, env=env)
        if done.returncode == 0:
            return json.loads(done.stdout), None
        return None, done.stdout.strip()

    def install(self, slug):
        return self.run("install_game", {"slug": slug, "platform": "pc", "installDir": self.folder(slug)})

    def allocate(self, offset, length):
        return subprocess.run(["fallocate", "-o", str(offset), "-l", str(length), self.filler],
                              capture_output=True).returncode == 0

    def fill(self, free):
        """Takes all space but `free` bytes. What the file system reports free is not all
        usable (ext4 keeps some back, the filler's block map takes some), so the filler
        takes whatever it can get and then gives `free` bytes back."""
        stat = os.statvfs(self.mnt)
        size = stat.f_bfree * stat.f_frsize
        while size > 0 and not self.allocate(0, size):
            size -= 1 << 20
        for step in (1 << 20, 1 << 16, 1 << 12):
            while self.allocate(size, step):
                size += step
        os.truncate(self.filler, max(0, size - free))
        os.sync()

    def empty(self):
        os.remove(self.filler)
        os.sync()


def build_baseline(lab):
    # XFS takes no less than 300 MB.
    sh("truncate", "-s", "320M", lab.baseline)
    # No blocks reserved for root: the filler can take all there is.
    sh("mkfs." + lab.fs_type, "-q", "-f" if lab.fs_type == "xfs" else "-F", *([] if lab.fs_type == "xfs" else
                                                                               ["-m", "0"]), lab.baseline)
    lab.mount(lab.baseline)
    answer, error = lab.install(MOON)
    lab.unmount()
    if answer != "1.0":
        sys.exit("FAILED: the baseline install answered %s" % (error or answer))


def fresh_install_case(lab, free, harbor_tree):
    """Whether the case ended whole, and whether the space ran out."""
    lab.fill(free)
    answer, error = lab.install(HARBOR)
    if answer is not None:
        whole = answer == "1.0" and tree(lab.folder(HARBOR)) == harbor_tree
    else:
        whole = NO_SPACE in error
    lab.empty()
    retried, _ = lab.install(HARBOR)
    return whole and retried == "1.0" and tree(lab.folder(HARBOR)) == harbor_tree, answer is None


def game_files(files):
    """`files` without the staging files of unfinished downloads and patches, which
    are no file of any version."""
    return {path: digest for path, digest in files.items()
            if not path.endswith(".part") and not path.startswith(".vmq-staging/")}


def update_case(lab, free, old_tree, new_tree):
    """Whether the case ended whole, and whether the space ran out."""
    game = {"slug": MOON, "platform": "pc"}
    lab.fill(free)
    answer, error = lab.install(MOON)
    if answer is not None:
        whole = answer == "1.1" and tree(lab.folder(MOON)) == new_tree
    else:
        whole = NO_SPACE in error
    lab.empty()
    if answer is None:
        now = game_files(tree(lab.folder(MOON)))
        launched = lab.run("launch_game", game)
        # Between the versions, the game must not start; with no file changed, it must,
        # at once or, when the space ran out between the mark and the change it
        # announces, once Verify has cleared the mark.
        if now not in (old_tree, new_tree):
            whole = whole and launched[1] == UNFINISHED
        elif now == old_tree and launched != (None, None):
            whole = whole and launched[1] == UNFINISHED and \
                lab.run("verify_game", game)[0] == {"missing": 0, "mismatched": 0} and \
                lab.run("launch_game", game) == (None, None)
    retried, _ = lab.install(MOON)
    whole = whole and retried == "1.1" and tree(lab.folder(MOON)) == new_tree
    return whole and lab.run("launch_game", game) == (None, None), answer is None


def run_cases(lab, games, origin):
    """Every case on one file system; answers how many broke."""
    publish(origin, MOON, "1.0")
    build_baseline(lab)
    publish(origin, MOON, "1.1")
    harbor_tree = tree(os.path.join(games, HARBOR, "1.0"))
    old_tree, new_tree = tree(os.path.join(games, MOON, "1.0")), tree(os.path.join(games, MOON, "1.1"))
    operations = [
        ("fresh install", lambda free: fresh_install_case(lab, free, harbor_tree)),
        ("update", lambda free: update_case(lab, free, old_tree, new_tree)),
    ]
    broken = 0
    for operation, case in operations:
        bad = full = 0
        for free in FREE:
            sh("cp", "--sparse=always", lab.baseline, lab.trial_image)
            lab.mount(lab.trial_image)
            try:
                whole, ran_out = case(free)
            finally:
                lab.unmount()
            full += ran_out
            if not whole:
                bad += 1
                print("broken: %s with %d bytes free on %s" % (operation, free, lab.fs_type))
        print("%s %s: %d/%d broken (%d ran out of space)" % (lab.fs_type, operation, bad, len(FREE), full))
        broken += bad
    return broken


def main():
    runner, site_binary, game_binary = sys.argv[1:4]
    if os.geteuid() != 0 or shutil.which("losetup") is None or shutil.which("fallocate") is None:
        print("disk full: skipped, it needs root, loop devices and fallocate")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="vmq-disk-full-")
    try:
        probe = os.path.join(work, "probe.img")
        sh("truncate", "-s", "16M", probe)
        sh("mkfs.ext4", "-q", "-F", probe)
        os.makedirs(os.path.join(work, "probe"))
        if subprocess.run(["mount", "-o", "loop", probe, os.path.join(work, "probe")],
                          capture_output=True).returncode != 0:
            print("disk full: skipped, loop devices cannot be mounted here")
            sys.exit(77)
        sh("umount", os.path.join(work, "probe"))
        games = os.path.join(work, "games")
        broken = 0
        with demo_site(site_binary, game_binary, games) as origin:
            for fs_type in [t for t in ("ext4", "xfs") if shutil.which("mkfs." + t)]:
                broken += run_cases(Lab(runner, origin, os.path.join(work, fs_type), fs_type), games, origin)
        if broken:
            sys.exit("FAILED: %d cases left a broken state" % broken)
    finally:
        for fs_type in ("ext4", "xfs"):
            mnt = os.path.join(work, fs_type, "mnt")
            if os.path.ismount(mnt):
                subprocess.run(["umount", mnt])
        if not os.environ.get("KEEP"):
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
