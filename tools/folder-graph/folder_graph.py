#!/usr/bin/env python3
"""Folder include graph of src/: which folder includes headers of which, and any cycle.

    folder_graph.py [--check] [--top] [SRC_DIR]

Prints one line per edge, "from -> to (N includes)", then every cycle as its strongly
connected folders. A folder is the directory of a file relative to SRC_DIR, so
desktop/linux/webview is a folder of its own; --top counts top-level folders only
(desktop/linux/webview is desktop). The layers hold two more rules: the top-level
graph has no cycle either, and nothing but the top floor (desktop) includes the
command table (app) or the window (desktop). --check prints only what breaks a rule
and exits 1 when something does.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = ("*.h", "*.cpp", "*.cpp.in")
TOP_FLOOR = "desktop"
ABOVE_THE_BODIES = ("app", TOP_FLOOR)


def folder_edges(src):
    edges = {}
    for pattern in SOURCES:
        for path in src.rglob(pattern):
            here = path.parent.relative_to(src).as_posix()
            for target in INCLUDE.findall(path.read_text(encoding="utf-8")):
                if not (src / target).is_file():
                    continue
                there = pathlib.PurePosixPath(target).parent.as_posix()
                if there != here:
                    edges[(here, there)] = edges.get((here, there), 0) + 1
    return edges


def top_level(edges):
    top = {}
    for (a, b), count in edges.items():
        a, b = a.split("/")[0], b.split("/")[0]
        if a != b:
            top[(a, b)] = top.get((a, b), 0) + count
    return top


def upward_includes(top):
    """Edges into the command table or the window from anything but the top floor."""
    return sorted((a, b) for (a, b) in top if b in ABOVE_THE_BODIES and a != TOP_FLOOR)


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


def main(argv):
    check = "--check" in argv
    rest = [a for a in argv if a not in ("--check", "--top")]
    src = pathlib.Path(rest[0] if rest else pathlib.Path(__file__).resolve().parents[2] / "src")
    edges = folder_edges(src)
    top = top_level(edges)
    shown = top if "--top" in argv else edges
    if not check:
        for (a, b), count in sorted(shown.items()):
            print(f"{a} -> {b} ({count} includes)")
    broken = False
    for graph in (edges, top):
        for component in cycles(graph):
            inner = sorted(f"{a} -> {b}" for (a, b) in graph if a in component and b in component)
            print("cycle: " + ", ".join(component) + "  [" + "; ".join(inner) + "]")
            broken = True
    for a, b in upward_includes(top):
        print(f"upward: {a} -> {b} (only {TOP_FLOOR} includes {b})")
        broken = True
    return 1 if check and broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
