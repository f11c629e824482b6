#!/usr/bin/env python3
"""Checks rules of the tree's shape that the compiler does not enforce.

Each check reads the sources and returns its findings ("path:line: what"), or its findings and lines to show in
any case (the folder graph); the script prints every check with them and fails when any check has a finding.
A new rule is one more function added to CHECKS.

Usage: scripts/check_structure.py [root]   (root defaults to the repository holding this script)
"""
import re
import sys
from collections import deque
from pathlib import Path

SOURCE_SUFFIXES = (".h", ".cpp")


def source_files(root, folder):
    base = root / folder
    if not base.is_dir():
        return []
    return sorted(p for p in base.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def code_lines(path):
    """(number, text) of each line with its comments blanked out; string and character literals stay."""
    in_block = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        out = []
        quote = None
        i = 0
        while i < len(line):
            ch = line[i]
            if in_block:
                if line.startswith("*/", i):
                    in_block = False
                    i += 2
                else:
                    i += 1
                continue
            if quote:
                out.append(ch)
                if ch == "\\" and i + 1 < len(line):
                    out.append(line[i + 1])
                    i += 2
                    continue
                if ch == quote:
                    quote = None
            elif line.startswith("//", i):
                break
            elif line.startswith("/*", i):
                in_block = True
                i += 2
                continue
            else:
                out.append(ch)
                if ch in "\"'":
                    quote = ch
            i += 1
        yield number, "".join(out)


# --- colour literals -------------------------------------------------------------------------------------------

COLOUR_PATTERNS = [
    # "#RRGGBB" or "#AARRGGBB" in a string (style sheets, rich text, QColor("#…")).
    (re.compile(r"#(?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6})\b"), "hex colour"),
    # QColor(31, 35, 41), QColor(0x1F, …), QColor{…} and named ones: const QColor kGrey(0x86, …).
    (re.compile(r"\bQColor\s*(?:\w+\s*)?[({]\s*(?:0[xX][0-9A-Fa-f]+|\d+)\s*[,)}]"), "QColor from numbers"),
    (re.compile(r"\b(?:QColor::fromRgba?|QColor::fromRgbF|qRgba?)\s*\(\s*(?:0[xX]|\d)"), "rgb value"),
    # Three hexadecimal bytes in a row: a colour however it is declared (const QColor a = …, deep(0x3A, 0x43, 0x50)).
    (re.compile(r"[({]\s*0[xX][0-9A-Fa-f]{1,2}\s*,\s*0[xX][0-9A-Fa-f]{1,2}\s*,\s*0[xX][0-9A-Fa-f]{1,2}\s*[,)}]"),
     "rgb triple"),
    # rgb(…) / rgba(…) in a style sheet.
    (re.compile(r"\brgba?\s*\("), "style sheet rgb()"),
]


def check_colour_literals(root):
    """No colour literal in src/ui outside src/ui/kit/: colours come from kit_palette by role."""
    findings = []
    for path in source_files(root, "src/ui"):
        relative = path.relative_to(root).as_posix()
        if relative.startswith("src/ui/kit/"):
            continue
        for number, line in code_lines(path):
            for pattern, kind in COLOUR_PATTERNS:
                match = pattern.search(line)
                if match:
                    findings.append(f"{relative}:{number}: {kind} {match.group(0)!r}: name it in kit_palette")
                    break
    return findings


# --- dependencies between the folders of src/core --------------------------------------------------------------

CORE_INCLUDE = re.compile(r'^\s*#\s*include\s*"core/([^/"]+)/')


def core_includes(root):
    """(folder, included folder, "path:line") for every include of another folder of src/core."""
    for path in source_files(root, "src/core"):
        relative = path.relative_to(root)
        if len(relative.parts) < 4:  # a file directly in src/core belongs to no folder
            continue
        folder = relative.parts[2]
        for number, line in code_lines(path):
            match = CORE_INCLUDE.match(line)
            if match and match.group(1) != folder:
                yield folder, match.group(1), f"{relative.as_posix()}:{number}"


def core_folder_graph(root):
    """{folder: {included folder: first "path:line" that includes it}}."""
    graph = {}
    for folder, target, where in core_includes(root):
        graph.setdefault(folder, {}).setdefault(target, where)
        graph.setdefault(target, {})
    return graph


def find_cycles(graph):
    """Per group of folders that all reach each other: one cycle through them (a list of folders, the first
    repeated at the end) and the group's folders."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def connect(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph[node]):
            if target not in index:
                connect(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(group)

    for node in sorted(graph):
        if node not in index:
            connect(node)

    cycles = []
    for group in groups:
        start = min(group)
        # The shortest way from start back to itself inside the group (breadth first).
        previous = {}
        queue = deque([start])
        while queue:
            node = queue.popleft()
            if start in graph[node]:
                path = [node]
                while path[-1] != start:
                    path.append(previous[path[-1]])
                cycles.append((list(reversed(path)) + [start], sorted(group)))
                break
            for target in sorted(graph[node]):
                if target in group and target != start and target not in previous:
                    previous[target] = node
                    queue.append(target)
    return cycles


def check_core_folder_cycles(root):
    """No include cycle between the folders of src/core; prints the folder graph."""
    graph = core_folder_graph(root)
    edges = [f"{folder} -> {', '.join(sorted(graph[folder]))}" for folder in sorted(graph) if graph[folder]]
    findings = []
    for cycle, group in find_cycles(graph):
        steps = [f"{a} -> {b} ({graph[a][b]})" for a, b in zip(cycle, cycle[1:])]
        findings.append(f"include cycle {' -> '.join(cycle)}: " + "; ".join(steps))
        if len(group) > len(cycle) - 1:
            findings[-1] += f"; every one of {', '.join(group)} reaches every other"
    return findings, edges


LINK_MAY_INCLUDE = {"app", "util"}


def check_link_dependencies(root):
    """core/link includes only core/app and core/util besides itself."""
    return [f"{where}: includes core/{target}/: core/link depends only on {' and '.join(sorted(LINK_MAY_INCLUDE))}"
            for folder, target, where in core_includes(root)
            if folder == "link" and target not in LINK_MAY_INCLUDE]


CHECKS = [
    ("no colour literal in src/ui outside src/ui/kit/", check_colour_literals),
    ("no include cycle between folders of src/core", check_core_folder_cycles),
    ("core/link depends only on app and util", check_link_dependencies),
]


def main(argv):
    root = Path(argv[1]).resolve() if len(argv) > 1 else Path(__file__).resolve().parent.parent
    failed = 0
    for title, check in CHECKS:
        # A check gives its findings, or its findings and lines worth showing either way (a graph).
        result = check(root)
        findings, notes = result if isinstance(result, tuple) else (result, [])
        print(f"check: {title}: {'ok' if not findings else f'{len(findings)} found'}")
        for note in notes:
            print(f"  {note}")
        for finding in findings:
            print(f"  {finding}")
        failed += bool(findings)
    print(f"structure: {len(CHECKS) - failed} of {len(CHECKS)} checks hold")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
