#!/usr/bin/env python3
"""Kills and power cuts at every publishing call of a fresh install, an update by
patches (of a whole install, of one whose game marker is gone, and a new upload
under the same version text, served by a second site), an update of many small
files from one bundle (served by a third site), a restore and a backup
deletion, and at every removal call of an uninstall, on loop-mounted ext4 and XFS
(XFS where mkfs.xfs is installed).

    power_cut_test.py VMQ_RUN DEMO_SITE DEMO_GAME

Each trial starts from the same image. The command runs under strace, which
kills it at its Nth rename (or removal, for a deletion) with SIGKILL; N counts
up until the command runs to its end, for each of those calls in turn. A kill trial goes on on the same file
system. A power-cut trial copies the loop device's backing file at once, before
the kernel writes back what the killed process left in memory, mounts the copy
(the file system replays its journal as after a power cut) and goes on there. Going on
means: the next install or update must answer the version and leave exactly its
files (and first, an update that left files of both uploads must be refused by
launch_game, and one that changed no file, staging files aside, must launch, at
once or, after a cut between the unfinished-update mark and the first change it
announces, once Verify has cleared the mark; and the same at every removal of an
update, the journal's after the new installed list among them);
after a restore, a recovery when one is pending, and the saves must be the old
set or the restored one, whole; after a deletion the backup list must still be
readable, and a deletion that answered must stay done; after an uninstall, the
records as the pages read them at start (a scan of the install root) must list
the game over its whole folder or not at all (and then no folder is left), an
uninstall that answered must stay done, and the next uninstall must leave
neither the game nor anything of its folder.

Needs root and loop devices; without them the test is skipped (exit 77).
Prints "FS KIND OPERATION: broken/trials" per line; any broken trial fails it.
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
from demo_site import demo_site, many_files_site, publish, reupload_site  # noqa: E402

SLUG = "moonlit-letters"
# A game of many small files, all of them changed by its update: it comes as one
# bundle whose files are moved into place as they are verified.
MANY = "many-notes"
MANY_FILES = 70


def sh(*cmd, check=True):
    return subprocess.run(list(cmd), capture_output=True, text=True, check=check)


def game_files(files):
    """`files` without the staging files of unfinished downloads and patches, which
    are no file of any version."""
    return {path: digest for path, digest in files.items()
            if not path.endswith(".part") and not path.startswith(".vmq-staging/")}


def tree(folder, skip=(".vmq-",)):
    """Relative path -> SHA-256 of every file under `folder`, launcher files aside."""
    out = {}
    for base, folders, files in os.walk(folder):
        # The launcher's staging folder holds no file of any version.
        folders[:] = [name for name in folders if not name.startswith(".vmq-")]
        for name in files:
            if name.startswith(skip):
                continue
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                out[os.path.relpath(path, folder)] = hashlib.sha256(f.read()).hexdigest()
    return out


class Lab:
    def __init__(self, runner, origin, work, fs_type):
        self.runner, self.origin, self.work, self.fs_type = runner, origin, work, fs_type
        self.mnt = os.path.join(work, "mnt")
        self.data = os.path.join(self.mnt, "data")
        self.moon = os.path.join(self.mnt, "installs", SLUG)
        self.saves = os.path.join(self.mnt, "saves")
        self.baseline = os.path.join(work, "baseline.img")
        self.trial_image = os.path.join(work, "trial.img")
        self.cut_image = os.path.join(work, "cut.img")
        os.makedirs(self.mnt)

    def mount(self, image):
        # Every image is a copy of one: XFS refuses a second file system of the same
        # id unless told, though only one is mounted at a time.
        options = "loop,nouuid" if self.fs_type == "xfs" else "loop"
        sh("mount", "-t", self.fs_type, "-o", options, image, self.mnt)

    def copy(self, source, target):
        sh("cp", "--sparse=always", source, target)

    def unmount(self):
        sh("umount", self.mnt)

    def command(self, name, args):
        return [self.runner, "--data-dir", self.data, "--site", self.origin, "--token", "demo-token", name,
                json.dumps(args)]

    def vmq(self, name, args):
        done = subprocess.run(self.command(name, args), capture_output=True, text=True)
        return json.loads(done.stdout) if done.returncode == 0 else None

    def refusal(self, name, args):
        """The command's error text; None when it answered. A launched demo game finds
        no display and ends at once."""
        env = dict(os.environ, VMQ_DEMO_GAME_SECONDS="0")
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        done = subprocess.run(self.command(name, args), capture_output=True, text=True, env=env)
        return done.stdout.strip() if done.returncode != 0 else None

    def killed_at(self, name, args, calls, n):
        """Runs the command, killed at its nth call of `calls`; True when it was."""
        done = subprocess.run(["strace", "-f", "-qq", "-o", os.devnull, "-e", "trace=" + calls, "-e",
                               "inject=%s:signal=SIGKILL:when=%d" % (calls, n)] + self.command(name, args),
                              capture_output=True, text=True)
        return done.returncode != 0

    def moon_in(self, image):
        """The installed game's files in `image`, read through a mount of it."""
        self.mount(image)
        try:
            return tree(self.moon, skip=())
        finally:
            self.unmount()

    def saves_state(self):
        return tree(self.saves, skip=(".vmq-restore-",))


def build_baseline(lab, games):
    # XFS takes no less than 300 MB.
    sh("truncate", "-s", "320M", lab.baseline)
    sh("mkfs." + lab.fs_type, "-q", "-f" if lab.fs_type == "xfs" else "-F", lab.baseline)
    lab.mount(lab.baseline)
    assert lab.vmq("install_game", {"slug": SLUG, "platform": "pc", "installDir": lab.moon}) == "1.0"
    os.makedirs(lab.saves)
    for n in range(4):
        with open(os.path.join(lab.saves, "slot-%d.sav" % n), "w") as f:
            f.write("first %d\n" % n)
    saves = {"slug": SLUG, "platform": "pc"}
    lab.vmq("saves_action", dict(saves, action="roots", roots=[lab.saves]))
    lab.vmq("saves_action", dict(saves, action="backup"))
    old = lab.vmq("saves_info", saves)["backups"][0]["id"]
    first = lab.saves_state()
    for n in range(4):
        with open(os.path.join(lab.saves, "slot-%d.sav" % n), "w") as f:
            f.write("second %d\n" % n)
    with open(os.path.join(lab.saves, "extra.sav"), "w") as f:
        f.write("extra\n")
    second = lab.saves_state()
    lab.unmount()
    return old, first, second, tree(os.path.join(games, SLUG, "1.1"))


def unfinished(version):
    return "The update to v%s did not finish. Resume it, or verify and repair the game, before playing." % version


def verify(lab):
    return lab.vmq("verify_game", {"slug": SLUG, "platform": "pc"}) == {"missing": 0, "mismatched": 0}


def go_on_after_update(lab, old_tree, new_tree, version="1.1"):
    """A member offline plays a folder that holds the old files whole under a mark
    once Verify has proven them (against the game marker, or the installed list
    when the game marker is gone)."""
    game = {"slug": SLUG, "platform": "pc"}
    now = game_files(tree(lab.moon))
    if now != new_tree:
        refusal = lab.refusal("launch_game", game)
        # Files of both uploads: the game must not start until the update completes.
        if now != old_tree and refusal != unfinished(version):
            return False
        # Not a file changed: the game plays at its version. Only a cut between the
        # mark and the first change it announces leaves the mark over the old files;
        # the way out, offline, then clears it.
        if now == old_tree and refusal is not None:
            if refusal != unfinished(version) or not verify(lab) or lab.refusal("launch_game", game) is not None:
                return False
    answer = lab.vmq("install_game", {"slug": SLUG, "platform": "pc", "installDir": lab.moon})
    return answer == version and tree(lab.moon) == new_tree


def go_on_after_restore(lab, first, second):
    saves = {"slug": SLUG, "platform": "pc"}
    if lab.vmq("saves_recovery_pending", {}):
        lab.vmq("saves_action", dict(saves, action="recover"))
    return lab.saves_state() in (first, second)


def go_on_after_delete(lab, backup_id, answered):
    info = lab.vmq("saves_info", {"slug": SLUG, "platform": "pc"})
    if info is None:
        return False
    return not (answered and any(b["id"] == backup_id for b in info["backups"]))


def go_on_after_uninstall(lab, answered, whole):
    # What the pages read at start: the scan of the install root.
    records = lab.vmq("scan_installs", {"root": os.path.dirname(lab.moon)})
    if records is None:
        return False
    if any(r["slug"] == SLUG for r in records):
        if answered or tree(lab.moon, skip=()) != whole:
            return False
    elif os.path.lexists(lab.moon):
        return False
    done = subprocess.run(lab.command("uninstall_game", {"slug": SLUG, "platform": "pc"}), capture_output=True)
    records = lab.vmq("installed_records", {})
    return done.returncode == 0 and records is not None and not any(r["slug"] == SLUG for r in records) and \
        os.listdir(os.path.dirname(lab.moon)) == []


def trials(lab, label, name, args, calls, go_on, baseline=None):
    """Kill and power-cut trials at every call of each of `calls` (a list of system
    calls, each counted on its own), each from the image `baseline` (the lab's
    baseline when none); answers {kind: [broken, total]}."""
    figures = {"kill": [0, 0], "power cut": [0, 0]}
    for call in calls.split(","):
        trials_at(lab, label, name, args, call, go_on, figures, baseline or lab.baseline)
    return figures


def trials_at(lab, label, name, args, calls, go_on, figures, baseline):
    n = 1
    while True:
        lab.copy(baseline, lab.trial_image)
        lab.mount(lab.trial_image)
        killed = lab.killed_at(name, args, calls, n)
        # The power-cut image: what the loop device holds now, before write-back.
        lab.copy(lab.trial_image, lab.cut_image)
        figures["kill"][1] += 1
        if not go_on(lab, not killed):
            figures["kill"][0] += 1
            print("broken after a kill at %s call %d of %s" % (calls, n, label))
        lab.unmount()
        lab.mount(lab.cut_image)
        figures["power cut"][1] += 1
        if not go_on(lab, not killed):
            figures["power cut"][0] += 1
            print("broken after a power cut at %s call %d of %s" % (calls, n, label))
        lab.unmount()
        if not killed:
            return
        n += 1


def without_game_marker(lab):
    """A copy of the baseline whose install has lost its game marker; its path."""
    image = os.path.join(lab.work, "no-game-marker.img")
    lab.copy(lab.baseline, image)
    lab.mount(image)
    os.remove(os.path.join(lab.moon, ".vmq-game.json"))
    lab.unmount()
    return image


def trials_on(lab, origin, label, name, args, calls, go_on, baseline=None):
    """trials() with every command, the killed one included, sent to `origin`."""
    kept, lab.origin = lab.origin, origin
    try:
        return trials(lab, label, name, args, calls, go_on, baseline)
    finally:
        lab.origin = kept


def many_files_baseline(lab, many):
    """A copy of the baseline that holds version 1.0 of the game of many files,
    installed from the site at `many`, which then offers 1.1; its path and that
    install's files."""
    publish(many, MANY, "1.0")
    image = os.path.join(lab.work, "many-files.img")
    lab.copy(lab.baseline, image)
    lab.mount(image)
    kept, lab.origin = lab.origin, many
    try:
        folder = os.path.join(lab.mnt, "installs", MANY)
        assert lab.vmq("install_game", {"slug": MANY, "platform": "pc", "installDir": folder}) == "1.0"
        old_tree = tree(folder)
    finally:
        lab.origin = kept
        lab.unmount()
    publish(many, MANY, "1.1")
    return image, old_tree


def go_on_after_many_files(lab, old_tree, new_tree):
    """Every file holds one version's bytes whole, and the next run completes the update."""
    folder = os.path.join(lab.mnt, "installs", MANY)
    for path, digest in game_files(tree(folder)).items():
        if digest not in (old_tree.get(path), new_tree.get(path)):
            return False
    answer = lab.vmq("install_game", {"slug": MANY, "platform": "pc", "installDir": folder})
    return answer == "1.1" and tree(folder) == new_tree


def run_trials(lab, games, origin, reupload, many, many_new):
    """The trials of every operation on one file system; answers how many broke.
    `reupload` serves the files of 1.1 as a new upload of 1.0; `many` also the game
    of many files, whose version 1.1 holds `many_new`."""
    publish(origin, SLUG, "1.0")
    old, first, second, new_tree = build_baseline(lab, games)
    many_image, many_old = many_files_baseline(lab, many)
    whole = lab.moon_in(lab.baseline)
    no_game_marker = without_game_marker(lab)
    publish(origin, SLUG, "1.1")
    old_tree = tree(os.path.join(games, SLUG, "1.0"))
    saves = {"slug": SLUG, "platform": "pc"}
    harbor = os.path.join(lab.mnt, "installs", "quiet-harbor")
    harbor_tree = tree(os.path.join(games, "quiet-harbor", "1.0"))
    install_harbor = {"slug": "quiet-harbor", "platform": "pc", "installDir": harbor}
    results = [
        ("fresh install by bundle", trials(
            lab, "the fresh install", "install_game", install_harbor, "rename,renameat",
            lambda lab, _: lab.vmq("install_game", install_harbor) == "1.0" and tree(harbor) == harbor_tree)),
        ("update by patches", trials(lab, "the update", "install_game",
                                     {"slug": SLUG, "platform": "pc", "installDir": lab.moon},
                                     "rename,renameat,renameat2",
                                     lambda lab, _: go_on_after_update(lab, old_tree, new_tree))),
        ("update without a game marker", trials(lab, "the update without a game marker", "install_game",
                                                {"slug": SLUG, "platform": "pc", "installDir": lab.moon},
                                                "rename,renameat,renameat2",
                                                lambda lab, _: go_on_after_update(lab, old_tree, new_tree),
                                                baseline=no_game_marker)),
        # The new installed list is written before the journal goes: kills and cuts
        # at each removal of the update, that of the journal after the new list
        # among them.
        ("update, at its removals", trials(lab, "the update at its removals", "install_game",
                                           {"slug": SLUG, "platform": "pc", "installDir": lab.moon},
                                           "unlink,unlinkat",
                                           lambda lab, _: go_on_after_update(lab, old_tree, new_tree))),
        ("new upload of the same version", trials_on(lab, reupload, "the new upload", "install_game",
                                                     {"slug": SLUG, "platform": "pc", "installDir": lab.moon},
                                                     "rename,renameat,renameat2",
                                                     lambda lab, _: go_on_after_update(lab, old_tree, new_tree,
                                                                                       "1.0"))),
        ("update of many files by one bundle", trials_on(
            lab, many, "the update of many files", "install_game",
            {"slug": MANY, "platform": "pc", "installDir": os.path.join(lab.mnt, "installs", MANY)},
            "rename,renameat,renameat2", lambda lab, _: go_on_after_many_files(lab, many_old, many_new),
            baseline=many_image)),
        ("restore", trials(lab, "the restore", "saves_action", dict(saves, action="restore", backupId=old),
                           "rename,renameat2", lambda lab, _: go_on_after_restore(lab, first, second))),
        ("delete", trials(lab, "the deletion", "saves_action", dict(saves, action="delete", backupId=old),
                          "renameat2,unlinkat,rmdir",
                          lambda lab, answered: go_on_after_delete(lab, old, answered))),
        ("uninstall", trials(lab, "the uninstall", "uninstall_game", saves, "unlinkat,rmdir,rename,renameat2",
                             lambda lab, answered: go_on_after_uninstall(lab, answered, whole))),
    ]
    broken = 0
    for operation, figures in results:
        for kind, (bad, total) in figures.items():
            print("%s %s %s: %d/%d broken" % (lab.fs_type, kind, operation, bad, total))
            broken += bad
    return broken


def main():
    runner, site_binary, game_binary = sys.argv[1:4]
    if os.geteuid() != 0 or shutil.which("losetup") is None or \
            subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True).returncode != 0:
        print("power cuts: skipped, they need root, loop devices and strace")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="vmq-power-cut-")
    try:
        probe = os.path.join(work, "probe.img")
        sh("truncate", "-s", "16M", probe)
        sh("mkfs.ext4", "-q", "-F", probe)
        os.makedirs(os.path.join(work, "probe"))
        if subprocess.run(["mount", "-o", "loop", probe, os.path.join(work, "probe")],
                          capture_output=True).returncode != 0:
            print("power cuts: skipped, loop devices cannot be mounted here")
            sys.exit(77)
        sh("umount", os.path.join(work, "probe"))
        games = os.path.join(work, "games")
        broken = 0
        with demo_site(site_binary, game_binary, games) as origin, \
                reupload_site(site_binary, games, work, SLUG) as reupload, \
                many_files_site(site_binary, games, work, MANY, MANY_FILES) as many:
            many_new = tree(os.path.join(work, "many-files", MANY, "1.1"))
            for fs_type in [t for t in ("ext4", "xfs") if shutil.which("mkfs." + t)]:
                lab = Lab(runner, origin, os.path.join(work, fs_type), fs_type)
                broken += run_trials(lab, games, origin, reupload, many, many_new)
                lab = None
        if broken:
            sys.exit("FAILED: %d trials left a broken state" % broken)
    finally:
        for fs_type in ("ext4", "xfs"):
            mnt = os.path.join(work, fs_type, "mnt")
            if os.path.ismount(mnt):
                subprocess.run(["umount", mnt])
        if not os.environ.get("KEEP"):
            shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
