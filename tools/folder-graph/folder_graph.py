#!/usr/bin/env python3
"""Folder include graph of src/ and the rules the folders keep.

    folder_graph.py [--check] [--top] [SRC_DIR]

Prints one line per edge, "from -> to (N includes)"; --top counts top-level folders
only (desktop/linux/shell is desktop). --check prints only what breaks a rule and
exits 1 when something does:

  level   every folder has a level in LEVELS and includes only folders on lower
          levels (SAME_LEVEL lists the few edges between folders of one level);
  cycle   no folder includes, through others, a header of its own (the levels rule
          this out; the message names the folders when a table change lets one in);
  links   a folder's libraries link the libraries of exactly the folders it
          includes: a link nobody includes hides a stale dependency, an include
          without a link builds only by luck of what another library drags in.

A folder is a key of LEVELS: the directory of a file relative to SRC_DIR, or the
nearest LEVELS key above it (platform/linux is platform). A library belongs to the
folder of the CMakeLists.txt that defines it.
"""
import os
import pathlib
import re
import sys

# Both forms: "…" is looked up beside the including file first, then in SRC_DIR;
# <…> in SRC_DIR only (the include path the libraries share).
INCLUDE = re.compile(r'^\s*#\s*include\s*(?:"([^"]+)"|<([^>]+)>)', re.MULTILINE)
SOURCES = ("*.h", "*.cpp", "*.cpp.in")

# The levels, lowest first. A folder includes only folders of a lower level.
LEVELS = {
    "common": 0,  # Result, the file-system kit, safe paths, whole-file reads, charsets, SHA-256, UTF-8
    "json": 1,
    "platform": 1,  # interfaces and their linux/ bodies
    "rpa": 1,
    "core": 2,  # App, AppState, pools, runtime, the per-game guard
    "records": 2,
    "config": 2,
    "renpy": 2,
    "api": 3,
    "library_cache": 3,
    "auth": 4,
    "startup": 4,
    "engine": 4,
    "update": 4,
    "saves": 5,
    "sprites": 5,
    "commands": 6,
    "app": 7,  # the command table: nothing but the top floor includes it
    "desktop/linux/shell": 8,
    "desktop/linux/launcher": 8,
}
# Edges allowed between two folders of one level.
SAME_LEVEL = {
    # The composition root builds the window.
    ("desktop/linux/launcher", "desktop/linux/shell"),
}

CMAKE_COMMENT = re.compile(r"#[^\n]*")
CMAKE_CALL = re.compile(r"\b(\w+)\s*\(([^)]*)\)", re.DOTALL)
TARGET = re.compile(r"^vmq_\w+$")


def folder_of(directory):
    """The LEVELS key that holds this directory (relative, posix), or the directory itself."""
    parts = directory.split("/")
    for n in range(len(parts), 0, -1):
        key = "/".join(parts[:n])
        if key in LEVELS:
            return key
    return directory


def included_file(src, including, quoted, target):
    """The file below SRC_DIR that an include names, relative to SRC_DIR (posix), or
    None for a header from elsewhere (the system, a library)."""
    bases = [including.parent, src] if quoted else [src]
    for base in bases:
        found = pathlib.Path(os.path.normpath(base / target))
        if found.is_file() and found.is_relative_to(src):
            return found.relative_to(src).as_posix()
    return None


def folder_edges(src):
    src = pathlib.Path(os.path.normpath(src.absolute()))
    edges = {}
    for pattern in SOURCES:
        for path in src.rglob(pattern):
            here = folder_of(path.parent.relative_to(src).as_posix())
            for quoted, angled in INCLUDE.findall(path.read_text(encoding="utf-8")):
                target = included_file(src, path, bool(quoted), quoted or angled)
                if target is None:
                    continue
                there = folder_of(pathlib.PurePosixPath(target).parent.as_posix())
                if there != here:
                    edges[(here, there)] = edges.get((here, there), 0) + 1
    return edges


def folders_with_sources(src):
    found = set()
    for pattern in SOURCES:
        for path in src.rglob(pattern):
            found.add(folder_of(path.parent.relative_to(src).as_posix()))
    return found


def link_lists(src):
    """{folder: folders its libraries link}, through the vmq_* targets of each CMakeLists.txt."""
    defined, linked = {}, {}
    for cmake in src.rglob("CMakeLists.txt"):
        folder = folder_of(cmake.parent.relative_to(src).as_posix())
        calls = CMAKE_CALL.findall(CMAKE_COMMENT.sub("", cmake.read_text(encoding="utf-8")))
        for command, args in calls:
            words = args.split()
            if not words:
                continue
            # Every call whose first argument names a vmq_ target is about a target of
            # this folder: add_library, target_* and helper functions that make one.
            if TARGET.match(words[0]):
                defined[words[0]] = folder
            if command == "target_link_libraries":
                linked.setdefault(folder, set()).update(w for w in words[1:] if TARGET.match(w))
    result = {}
    for folder, targets in linked.items():
        result[folder] = {defined.get(t, "?" + t) for t in targets} - {folder}
    return result, set(defined.values())


def top_level(edges):
    top = {}
    for (a, b), count in edges.items():
        a, b = a.split("/")[0], b.split("/")[0]
        if a != b:
            top[(a, b)] = top.get((a, b), 0) + count
    return top


def level_breaks(edges, folders):
    problems = []
    for folder in sorted(folders):
        if folder not in LEVELS:
            problems.append(f"level: {folder} has no level (add it to LEVELS in {pathlib.Path(__file__).name})")
    for a, b in sorted(edges):
        if a not in LEVELS or b not in LEVELS:
            continue
        if LEVELS[b] > LEVELS[a]:
            problems.append(f"level: {a} (level {LEVELS[a]}) includes {b} (level {LEVELS[b]}), a higher level")
        elif LEVELS[b] == LEVELS[a] and (a, b) not in SAME_LEVEL:
            problems.append(f"level: {a} includes {b}, another folder of its own level {LEVELS[a]}")
    return problems


def link_breaks(edges, links, library_folders):
    problems = []
    includes = {}
    for a, b in edges:
        includes.setdefault(a, set()).add(b)
    for folder in sorted(library_folders):
        inc = includes.get(folder, set())
        lnk = links.get(folder, set())
        for missing in sorted(inc - lnk):
            problems.append(f"links: {folder} includes {missing} but does not link its library")
        for unused in sorted(lnk - inc):
            problems.append(f"links: {folder} links {unused.lstrip('?')} but includes none of its headers")
    return problems


def cycles(edges):
    """Strongly connected components of more than one folder (Tarjan)."""
    graph = {}
    for a, b in edges:
        graph.setdefault(a, []).append(b)
        graph.setdefault(b, [])
    index, low, stack, on_stack, found = {}, {}, [], set(), []

    def visit(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for nxt in sorted(graph[node]):
            if nxt not in index:
                visit(nxt)
                low[node] = min(low[node], low[nxt])
            elif nxt in on_stack:
                low[node] = min(low[node], index[nxt])
        if low[node] == index[node]:
            component = []
            while True:
                top = stack.pop()
                on_stack.discard(top)
                component.append(top)
                if top == node:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    sys.setrecursionlimit(10000)
    for node in sorted(graph):
        if node not in index:
            visit(node)
    return sorted(found)


def problems(src):
    edges = folder_edges(src)
    found = level_breaks(edges, folders_with_sources(src))
    for graph in (edges, top_level(edges)):
        for component in cycles(graph):
            inner = sorted(f"{a} -> {b}" for (a, b) in graph if a in component and b in component)
            line = "cycle: " + ", ".join(component) + "  [" + "; ".join(inner) + "]"
            if line not in found:
                found.append(line)
    links, library_folders = link_lists(src)
    found += link_breaks(edges, links, library_folders)
    return found


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a not in ("--check", "--top")]
    src = pathlib.Path(rest[0] if rest else pathlib.Path(__file__).resolve().parents[2] / "src")
    if check:
        found = problems(src)
        for line in found:
            print(line)
        return 1 if found else 0
    edges = folder_edges(src)
    shown = top_level(edges) if "--top" in argv else edges
    for (a, b), count in sorted(shown.items()):
        print(f"{a} -> {b} ({count} includes)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
