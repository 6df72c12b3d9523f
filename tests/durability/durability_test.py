#!/usr/bin/env python3
"""Runs every operation of the launcher that writes files the user keeps (installs
of every kind, an update by patches, one by downloads and one of many files
from one bundle, the save settings, a
backup, a restore, a recovery, a deletion, the pruning of automatic backups, the
offline library cache, the sprite manifest copy, the discarding of a first install
that was killed, the uninstalls and the launcher's own update) through vmq-run
under strace, against the demo site with freshly generated demo games, and checks each trace
with check_trace.py. A violation names the operation, the rule and the path.

    durability_test.py VMQ_RUN DEMO_SITE DEMO_GAME

KEEP=1 leaves the work folder (with every trace) for a look afterwards.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from check_trace import CALLS, Disk, check  # noqa: E402
from demo_site import demo_site, many_files_site, publish  # noqa: E402


class Run:
    def __init__(self, runner, origin, work):
        self.runner, self.origin, self.work = runner, origin, work
        self.data = os.path.join(work, "data")
        self.installs = os.path.join(work, "installs")
        self.saves = os.path.join(work, "saves")
        self.roots = [self.data, self.installs, self.saves]
        self.violations = []
        self.traces = 0

    def command(self, name, args, strace=()):
        return list(strace) + [self.runner, "--data-dir", self.data, "--site", self.origin, "--token",
                               "demo-token", name, json.dumps(args)]

    def plain(self, name, args):
        done = subprocess.run(self.command(name, args), capture_output=True, text=True)
        if done.returncode != 0:
            sys.exit("FAILED: %s %s: %s" % (name, args, done.stderr[-2000:]))
        return json.loads(done.stdout)

    def traced(self, operation, name, args, inject=None, command=None):
        """The command's answer (None when it was killed); its trace is checked.
        `command` replaces the runner's usual command line."""
        self.traces += 1
        trace = os.path.join(self.work, "trace-%02d.txt" % self.traces)
        strace = ["strace", "-f", "-qq", "-y", "-s", "0", "-o", trace, "-e", "trace=" + CALLS]
        if inject:
            strace += ["-e", "inject=" + inject]
        disk = Disk(operation, self.roots)
        argv = strace + command if command else self.command(name, args, strace)
        done = subprocess.run(argv, capture_output=True, text=True)
        if inject is None and done.returncode != 0:
            sys.exit("FAILED: %s: %s" % (operation, done.stderr[-2000:]))
        found = check(disk, trace)
        if inject is None:
            # A killed command never answered: what it left unflushed is its
            # recovery's to finish, not a fault of its own.
            self.violations += found
        else:
            self.violations += [v for v in found if "when the command answered" not in v]
        if command:
            return done.returncode
        return json.loads(done.stdout) if done.returncode == 0 else None


def install_args(slug, folder):
    return {"slug": slug, "platform": "pc", "installDir": folder}


def saves(action, **more):
    return dict({"slug": "moonlit-letters", "platform": "pc", "action": action}, **more)


def backups(run):
    return run.plain("saves_info", {"slug": "moonlit-letters", "platform": "pc"})["backups"]


def copy_as_automatic(run, backup_id, new_ids):
    """Older automatic backups beside the given one, made by copying it."""
    stores = os.path.join(run.data, "save-backups")
    store = os.path.join(stores, os.listdir(stores)[0])
    source = os.path.join(store, "snapshots", backup_id)
    for new_id in new_ids:
        target = os.path.join(store, "snapshots", new_id)
        shutil.copytree(source, target)
        path = os.path.join(target, "manifest.json")
        with open(path, encoding="utf-8") as f:
            manifest = json.load(f)
        manifest["backup"]["id"] = new_id
        manifest["backup"]["kind"] = "automatic"
        with open(path, "w", encoding="utf-8") as f:
            json.dump(manifest, f, separators=(",", ":"))
    os.sync()


# The launcher's own update: a copy of the runner in a folder of its own stands
# for an installed launcher, and the release replaces it with a stand-in program
# that the update restarts into (it ends the run at once).
RELEASE_VERSION = "999.0.0"
STAND_IN = "#!/bin/sh\nexit 0\n"


def make_release(work, runner):
    """A signed release package of the stand-in; answers (package, key setting)."""
    key = os.path.join(work, "release-key")
    subprocess.run(["minisign", "-G", "-W", "-p", key + ".pub", "-s", key + ".sec"], check=True,
                   stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    tree = os.path.join(work, "release-tree")
    os.makedirs(tree)
    program = os.path.join(tree, os.path.basename(runner))
    with open(program, "w") as f:
        f.write(STAND_IN)
    os.chmod(program, 0o755)
    with open(os.path.join(tree, "release-version.txt"), "w") as f:
        f.write(RELEASE_VERSION + "\n")
    package = os.path.join(work, "launcher-release.tar.gz")
    subprocess.run(["tar", "-czf", package, "-C", tree, "."], check=True)
    subprocess.run(["minisign", "-S", "-s", key + ".sec", "-m", package], check=True, stdout=subprocess.DEVNULL,
                   stdin=subprocess.DEVNULL)
    with open(key + ".pub", "rb") as f:
        setting = base64.b64encode(f.read()).decode()
    return package, setting


def self_update(run, key_setting):
    home = os.path.join(run.work, "launcher-home")
    installed = os.path.join(home, "velmora")
    os.makedirs(installed)
    program = os.path.join(installed, os.path.basename(run.runner))
    shutil.copy2(run.runner, program)
    os.sync()
    run.roots.append(home)
    command = run.command("perform_update", {})
    command[0] = program
    command[1:1] = ["--update-key", key_setting]
    if run.traced("self-update", "perform_update", {}, command=command) != 0:
        sys.exit("FAILED: the self-update did not end in the new program")
    with open(program) as f, open(os.path.join(installed, "release-version.txt")) as v:
        if f.read() != STAND_IN or v.read() != RELEASE_VERSION + "\n":
            sys.exit("FAILED: the self-update did not install the release")
    if os.listdir(home) != ["velmora"]:
        sys.exit("FAILED: the self-update left %s beside the launcher" % os.listdir(home))


def operations(run, release_key):
    inst = run.installs
    moon = os.path.join(inst, "moonlit-letters")
    assert run.traced("fresh install by bundle", "install_game", install_args("moonlit-letters", moon)) == "1.0"

    os.makedirs(run.saves)
    for n in range(3):
        with open(os.path.join(run.saves, "slot-%d.sav" % n), "w") as f:
            f.write("save %d\n" % n)
    os.sync()
    run.traced("save settings", "saves_action", saves("roots", roots=[run.saves]))
    run.traced("save settings", "saves_action", saves("automatic", enabled=True))
    run.traced("backup", "saves_action", saves("backup"))
    manual = backups(run)[0]["id"]

    publish(run.origin, "moonlit-letters", "1.1")
    assert run.traced("update by patches", "install_game", install_args("moonlit-letters", moon)) == "1.1"

    with open(os.path.join(run.saves, "slot-0.sav"), "w") as f:
        f.write("changed\n")
    os.sync()
    run.traced("restore", "saves_action", saves("restore", backupId=manual))

    # A restore killed at one rename after another until one leaves its journal.
    pending = False
    for when in range(1, 12):
        run.traced("restore killed", "saves_action", saves("restore", backupId=manual),
                   inject="renameat2:signal=SIGKILL:when=%d" % when)
        if run.plain("saves_recovery_pending", {}):
            pending = True
            break
    if not pending:
        sys.exit("FAILED: no killed restore left a restore to recover")
    run.traced("recovery", "saves_action", saves("recover"))

    automatic = [b["id"] for b in backups(run) if b["kind"] == "automatic"]
    copy_as_automatic(run, automatic[0], ["%039d-%010d" % (n, n) for n in range(1, 6)])
    publish(run.origin, "moonlit-letters", "1.0")
    assert run.traced("update by downloads with pruning", "install_game",
                      install_args("moonlit-letters", moon)) == "1.0"
    if len([b for b in backups(run) if b["kind"] == "automatic"]) != 5:
        sys.exit("FAILED: pruning kept %s" % backups(run))

    run.traced("delete", "saves_action", saves("delete", backupId=manual))

    harbor = os.path.join(inst, "quiet-harbor")
    os.makedirs(harbor)
    shutil.copy(os.path.join(run.work, "games", "quiet-harbor", "1.0", "game", "demo.txt"), harbor)
    os.sync()
    assert run.traced("fresh install by files", "install_game", install_args("quiet-harbor", harbor)) == "1.0"
    assert run.traced("install by archive", "install_game",
                      install_args("paper-comets", os.path.join(inst, "paper-comets"))) == "0.7.1"
    assert run.traced("single-file install", "install_game",
                      install_args("lantern-sketches", os.path.join(inst, "lantern-sketches"))) == "1.0"
    run.traced("library cache", "load_library_session", {"platform": "pc"})
    run.traced("sprite manifest copy", "sprite_published_get", {"slug": "moonlit-letters", "platform": "pc"})
    self_update(run, release_key)

    # A first install killed once files have landed, discarded by the next process:
    # everything it made goes, the game's folder above the platform folder too.
    slug_folder = os.path.join(inst, "later", "quiet-harbor")
    run.traced("first install killed", "install_game", install_args("quiet-harbor", os.path.join(slug_folder, "pc")),
               inject="renameat:signal=SIGKILL:when=2")
    run.traced("discard", "discard_partial", {"installDir": os.path.join(slug_folder, "pc")})
    if os.path.exists(slug_folder):
        run.violations.append("discard: left behind: %s" % sorted(os.listdir(slug_folder)))

    for slug in ("lantern-sketches", "moonlit-letters"):
        run.traced("uninstall", "uninstall_game", {"slug": slug, "platform": "pc"})
        if os.path.exists(os.path.join(inst, slug)):
            run.violations.append("uninstall: left behind: %s" % os.path.join(inst, slug))


def many_files(run, site_binary):
    """An update whose files are many and all changed: one bundle, its files staged
    and moved into place as verified."""
    with many_files_site(site_binary, os.path.join(run.work, "games"), run.work, "many-notes", 70) as many:
        kept, run.origin = run.origin, many
        try:
            folder = os.path.join(run.installs, "many-notes")
            assert run.plain("install_game", install_args("many-notes", folder)) == "1.0"
            publish(many, "many-notes", "1.1")
            assert run.traced("update of many files by one bundle", "install_game",
                              install_args("many-notes", folder)) == "1.1"
        finally:
            run.origin = kept


def main():
    runner, site_binary, game_binary = sys.argv[1:4]
    if subprocess.run(["strace", "-o", os.devnull, "true"], capture_output=True).returncode != 0:
        print("durability: skipped, strace cannot trace here (no ptrace)")
        sys.exit(77)
    work = tempfile.mkdtemp(prefix="vmq-durability-")
    try:
        package, key_setting = make_release(work, runner)
        with demo_site(site_binary, game_binary, os.path.join(work, "games"),
                       release=(package, RELEASE_VERSION)) as origin:
            run = Run(runner, origin, work)
            operations(run, key_setting)
            many_files(run, site_binary)
        for v in run.violations:
            print(v)
        if run.violations:
            sys.exit("FAILED: %d violations in %d traced commands" % (len(run.violations), run.traces))
        print("durability: %d traced commands flush everything they publish" % run.traces)
    finally:
        if not os.environ.get("KEEP"):
            shutil.rmtree(work, ignore_errors=True)

if __name__ == "__main__":
    main()
