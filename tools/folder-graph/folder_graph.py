#!/usr/bin/env python3
"""Folder include graph of src/: which folder includes headers of which, and any cycle.

    folder_graph.py [--check] [SRC_DIR]

Prints one line per edge, "from -> to (N includes)", then every cycle as its strongly
connected folders. A folder is the directory of a file relative to SRC_DIR, so
platform/linux/webview is a folder of its own. --check prints only the cycles and
exits 1 when there is one.
"""
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.MULTILINE)
SOURCES = ("*.h", "*.cpp", "*.cpp.in")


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
    rest = [a for a in argv if a != "--check"]
    src = pathlib.Path(rest[0] if rest else pathlib.Path(__file__).resolve().parents[2] / "src")
    edges = folder_edges(src)
    if not check:
        for (a, b), count in sorted(edges.items()):
            print(f"{a} -> {b} ({count} includes)")
    found = cycles(edges)
    for component in found:
        inner = sorted(f"{a} -> {b}" for (a, b) in edges if a in component and b in component)
        print("cycle: " + ", ".join(component) + "  [" + "; ".join(inner) + "]")
    return 1 if check and found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
