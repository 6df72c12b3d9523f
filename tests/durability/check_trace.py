#!/usr/bin/env python3
"""Checks an strace log of one launcher command against the rules that keep its
files through a power cut (used by durability_test.py).

A trace is written by `strace -f -qq -y -s 0 -o TRACE -e trace=<CALLS>` (CALLS
below); only paths under the given roots count, and the roots are listed before
the command runs (`Disk`), so that a file opened with O_CREAT is known to be new
or not. The rules:

1. a file's data is flushed (fsync of the file, or syncfs) before the rename that
   gives it its name;
2. a folder's contents (the data of its files, its own entries and those of the
   folders below it) are flushed before the folder is renamed;
3. before a record is published (renamed to a name ending in ".json", or a
   backup folder renamed into "snapshots"), every earlier change is on disk: the
   data of every written file and every folder whose entries changed, except the
   folders the rename itself changes (their flush after it makes it durable);
4. nothing is left unflushed when the command answers.

Lock files ("game-locks/*.lock") carry nothing and are left out. Every
violation is printed as "OPERATION: rule: path" and the exit status is 1.
"""
import os
import re

CALLS = ("openat,open,creat,write,pwrite64,writev,pwritev,pwritev2,copy_file_range,ftruncate,"
         "fallocate,fsync,fdatasync,syncfs,sync,rename,renameat,renameat2,mkdir,mkdirat,unlink,"
         "unlinkat,rmdir,link,linkat,symlink,symlinkat")

LINE = re.compile(r"^(\d+)\s+(.*)$")
CALL = re.compile(r"^(\w+)\((.*)\)\s+=\s+(-?\d+|\?)(.*)$")
FD_PATH = re.compile(r"^(?:-?\d+|AT_FDCWD)<(.*)>$")


def split_args(text):
    """The top-level arguments of a call as strace prints them."""
    args, depth, quoted, escaped, start = [], 0, False, False, 0
    for i, c in enumerate(text):
        if quoted:
            if escaped:
                escaped = False
            elif c == "\\":
                escaped = True
            elif c == '"':
                quoted = False
        elif c == '"':
            quoted = True
        elif c in "[{(<":
            depth += 1
        elif c in "]})>":
            depth -= 1
        elif c == "," and depth == 0:
            args.append(text[start:i].strip())
            start = i + 1
    args.append(text[start:].strip())
    return args


def unquote(arg):
    arg = arg.split('"...')[0] if arg.endswith("...") else arg
    if not (arg.startswith('"') and arg.endswith('"')):
        return None
    return bytes(arg[1:-1], "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


def fd_path(arg):
    m = FD_PATH.match(arg)
    return m.group(1) if m else None


def joined(dir_arg, path_arg):
    path = unquote(path_arg)
    if path is None:
        return None
    if path.startswith("/"):
        return os.path.normpath(path)
    base = fd_path(dir_arg)
    return os.path.normpath(os.path.join(base, path)) if base else None


def merged_lines(trace):
    """Lines of the trace with calls that other threads interrupted joined again."""
    pending = {}
    for raw in trace:
        m = LINE.match(raw.rstrip("\n"))
        if not m:
            continue
        pid, rest = m.groups()
        if rest.endswith("<unfinished ...>"):
            pending[pid] = rest[: -len("<unfinished ...>")].rstrip()
            continue
        resumed = re.match(r"^<\.\.\. \w+ resumed>\s?(.*)$", rest)
        if resumed:
            rest = pending.pop(pid, "") + resumed.group(1)
        yield rest


class Disk:
    def __init__(self, operation, roots):
        self.operation = operation
        self.roots = [os.path.normpath(r) for r in roots]
        self.known, self.dirs = set(), set()
        self.dirty_data, self.dirty_dirs = set(), set()
        self.violations = []
        for root in self.roots:
            for folder, subdirs, files in os.walk(root):
                self.known.add(folder)
                self.dirs.add(folder)
                self.known.update(os.path.join(folder, f) for f in files + subdirs)
                self.dirs.update(os.path.join(folder, d) for d in subdirs)

    def watched(self, path):
        if path is None or ("/game-locks/" in path and path.endswith(".lock")):
            return False
        return any(path == r or path.startswith(r + "/") for r in self.roots)

    def violation(self, rule, path):
        self.violations.append("%s: %s: %s" % (self.operation, rule, path))

    def touch_folder(self, path):
        parent = os.path.dirname(path)
        if self.watched(parent):
            self.dirty_dirs.add(parent)

    @staticmethod
    def under(path, top):
        return path == top or path.startswith(top + "/")

    def created(self, path, is_dir=False):
        if not self.watched(path):
            return
        if path not in self.known:
            self.known.add(path)
            self.touch_folder(path)
        if is_dir:
            self.dirs.add(path)

    def removed(self, path):
        if not self.watched(path):
            return
        for group in (self.known, self.dirs, self.dirty_data, self.dirty_dirs):
            for p in [p for p in group if self.under(p, path)]:
                group.discard(p)
        self.touch_folder(path)

    def written(self, path):
        if self.watched(path):
            self.dirty_data.add(path)

    def flushed(self, path):
        if path in self.dirs:
            self.dirty_dirs.discard(path)
        else:
            self.dirty_data.discard(path)

    def renamed(self, old, new, replacing=True):
        if not (self.watched(old) or self.watched(new)):
            return
        if old in self.dirs:
            for p in sorted(self.dirty_data | self.dirty_dirs):
                if self.under(p, old):
                    self.violation("folder contents not flushed before the folder's rename to " + new, p)
        elif old in self.dirty_data:
            self.violation("data not flushed before the rename that publishes it", new)
        publishes = new.endswith(".json") or os.path.basename(os.path.dirname(new)) == "snapshots"
        if publishes:
            exempt = {os.path.dirname(old), os.path.dirname(new)}
            for p in sorted(self.dirty_data - {old}):
                self.violation("not on disk when " + new + " was published", p)
            for p in sorted(self.dirty_dirs - exempt):
                if not self.under(p, old):
                    self.violation("folder entries not on disk when " + new + " was published", p)
        if replacing:
            for group in (self.known, self.dirs, self.dirty_data, self.dirty_dirs):
                for p in [p for p in group if self.under(p, new)]:
                    group.discard(p)
        for group in (self.known, self.dirs, self.dirty_data, self.dirty_dirs):
            for p in [p for p in group if self.under(p, old)]:
                group.discard(p)
                moved = new + p[len(old):]
                if self.watched(moved):
                    group.add(moved)
        self.touch_folder(old)
        self.touch_folder(new)

    def answered(self):
        for p in sorted(self.dirty_data):
            self.violation("data not on disk when the command answered", p)
        for p in sorted(self.dirty_dirs):
            self.violation("folder entries not on disk when the command answered", p)


def replay(disk, lines):
    for line in lines:
        m = CALL.match(line)
        if not m:
            continue
        name, arg_text, result, annotation = m.groups()
        if result == "?" or result.startswith("-"):
            continue
        args = split_args(arg_text)
        if name in ("openat", "open", "creat"):
            path = joined(args[0], args[1]) if name == "openat" else joined("AT_FDCWD<>", args[0])
            flags = args[2] if name == "openat" else (args[1] if len(args) > 1 else "")
            if name == "creat" or "O_CREAT" in flags:
                disk.created(path, "O_DIRECTORY" in flags)
            if name == "creat" or ("O_TRUNC" in flags and ("O_WRONLY" in flags or "O_RDWR" in flags)):
                disk.written(path)
        elif name in ("write", "pwrite64", "writev", "pwritev", "pwritev2", "ftruncate", "fallocate"):
            disk.written(fd_path(args[0]))
        elif name == "copy_file_range":
            disk.written(fd_path(args[2]))
        elif name in ("fsync", "fdatasync"):
            disk.flushed(fd_path(args[0]))
        elif name in ("syncfs", "sync"):
            disk.dirty_data.clear()
            disk.dirty_dirs.clear()
        elif name == "rename":
            disk.renamed(joined("AT_FDCWD<>", args[0]), joined("AT_FDCWD<>", args[1]))
        elif name in ("renameat", "renameat2"):
            flags = args[4] if len(args) > 4 else ""
            old, new = joined(args[0], args[1]), joined(args[2], args[3])
            if "RENAME_EXCHANGE" in flags:
                disk.renamed(old, new + ".exchanging", False)
                disk.renamed(new, old, False)
                disk.renamed(new + ".exchanging", new, False)
            else:
                disk.renamed(old, new)
        elif name in ("mkdir", "mkdirat"):
            path = joined(args[0], args[1]) if name == "mkdirat" else joined("AT_FDCWD<>", args[0])
            disk.created(path, True)
        elif name in ("unlink", "rmdir"):
            disk.removed(joined("AT_FDCWD<>", args[0]))
        elif name == "unlinkat":
            disk.removed(joined(args[0], args[1]))
        elif name in ("link", "symlink"):
            disk.created(joined("AT_FDCWD<>", args[1]))
        elif name in ("linkat", "symlinkat"):
            disk.created(joined(args[2], args[3]) if name == "linkat" else joined(args[1], args[2]))
    disk.answered()


def check(disk, trace_path):
    """The violations of one traced command; `disk` was listed before it ran."""
    with open(trace_path, encoding="utf-8", errors="replace") as trace:
        replay(disk, merged_lines(trace))
    return disk.violations
