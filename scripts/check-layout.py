#!/usr/bin/env python3
"""Checks the include lines of the tree against the folder order of the layout.

Folders stand on floors; a file may include files of its own folder, of a folder on a lower floor,
and of another folder on its own floor as long as the folders of that floor form no loop. Anything
else is reported with the include line that causes it, and the check fails. kit/, services/ and
transport/ include neither Qt nor X11, and services/ reaches the platform only through its interfaces.

Usage: scripts/check-layout.py [REPO]   (REPO defaults to the folder above this script)
"""
import os
import re
import sys

# From the bottom up, as in the layout's dependency line. Each entry is one floor.
FLOORS = [
    ["base"],
    ["kit", "platform"],
    ["TavlinMac/services"],
    ["TavlinMac/transport"],
    ["TavlinMac/api"],
    ["TavlinMac/injection"],
    ["TavlinMac/probes"],
    [
        "TavlinMac/windows",
        "TavlinMac/system_ui",
        "TavlinMac/media_control",
        "TavlinMac/clipboard",
        "TavlinMac/screenshots",
        "TavlinMac/catalogues",
        "TavlinMac/apps",
        "TavlinMac/system_controls",
    ],
    ["TavlinMac/media", "TavlinMac/overlays", "TavlinMac/prelogin", "camera-extension", "mic-driver"],
    ["TavlinMac/commands"],
    ["TavlinMac/shell"],
    # The interface stands in rooms, bottom up: its string tables, its design tokens, the state it
    # follows, its shared components, then the pages, the first-run flow and the panel, and the window.
    ["TavlinMac/ui/strings"],
    ["TavlinMac/ui/design"],
    ["TavlinMac/ui/state"],
    ["TavlinMac/ui/components"],
    ["TavlinMac/ui/pages", "TavlinMac/ui/onboarding", "TavlinMac/ui/panel"],
    ["TavlinMac/ui/window"],
    ["TavlinMac/app"],
    # What tests and measures the program stands above all of it; tests/support below the tests.
    ["tests/support"],
    ["tests/*", "bench", "fuzz"],
]

# Top-level folders whose sources are read.
ROOTS = ["base", "kit", "platform", "TavlinMac", "camera-extension", "mic-driver", "tests", "bench", "fuzz"]
SOURCE_SUFFIXES = (".h", ".hpp", ".c", ".cc", ".cpp", ".mm")
NO_QT_OR_X11 = ["kit", "TavlinMac/services", "TavlinMac/transport"]
# Folders that reach the platform only through its interfaces, never a backend of platform/<backend>/.
PLATFORM_INTERFACES_ONLY = ["TavlinMac/services"]

QUOTED = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
ANGLED = re.compile(r"^\s*#\s*include\s*<([^>]+)>")


# Folders whose own subfolders are the layout's folders (rooms).
ROOMED = ("TavlinMac/ui",)


def folder_of(path):
    """The layout folder a repository path belongs to."""
    parts = path.split("/")
    if "/".join(parts[:2]) in ROOMED and len(parts) > 3:
        return "/".join(parts[:3])
    if parts[0] in ("TavlinMac", "tests") and len(parts) > 2:
        return parts[0] + "/" + parts[1]
    return parts[0]


def floor_of(folder):
    for number, floor in enumerate(FLOORS):
        for name in floor:
            if name == folder or (name.endswith("/*") and folder.startswith(name[:-1])):
                return number
    return None


def resolve(repo, source, target):
    """The repository path a quoted include names, or None for one outside the tree."""
    if os.path.isfile(os.path.join(repo, target)):
        return os.path.normpath(target)
    beside = os.path.normpath(os.path.join(os.path.dirname(source), target))
    if os.path.isfile(os.path.join(repo, beside)):
        return beside
    return None


def sources(repo):
    for root in ROOTS:
        top = os.path.join(repo, root)
        for directory, subdirs, files in os.walk(top):
            subdirs[:] = sorted(d for d in subdirs if d not in ("build", ".git"))
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(directory, name), repo)


def strongly_connected(nodes, edges):
    """Tarjan's components of the graph, each a list of nodes."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(node):
        index[node] = low[node] = counter[0]
        counter[0] += 1
        stack.append(node)
        on_stack.add(node)
        for successor in sorted(edges.get(node, ())):
            if successor not in index:
                visit(successor)
                low[node] = min(low[node], low[successor])
            elif successor in on_stack:
                low[node] = min(low[node], index[successor])
        if low[node] == index[node]:
            component = []
            while True:
                member = stack.pop()
                on_stack.discard(member)
                component.append(member)
                if member == node:
                    break
            result.append(sorted(component))

    for node in sorted(nodes):
        if node not in index:
            visit(node)
    return result


def check(repo):
    problems = []
    # (from folder, to folder) -> the first include line that makes the arrow
    arrows = {}
    for source in sources(repo):
        own = folder_of(source)
        own_floor = floor_of(own)
        if own_floor is None:
            problems.append(f"{source}: its folder {own} has no place in the layout")
            continue
        with open(os.path.join(repo, source), encoding="utf-8", errors="replace") as text:
            for number, line in enumerate(text, 1):
                angled = ANGLED.match(line)
                if angled and own in NO_QT_OR_X11:
                    header = angled.group(1)
                    if re.match(r"(Q[A-Z]|Qt|X11/)", header):
                        problems.append(f"{source}:{number}: includes <{header}>: {own} includes neither Qt nor X11")
                quoted = QUOTED.match(line)
                if not quoted:
                    continue
                target = resolve(repo, source, quoted.group(1))
                if target is None:
                    continue
                other = folder_of(target)
                if own in PLATFORM_INTERFACES_ONLY and other == "platform" and target.count("/") > 1:
                    problems.append(f'{source}:{number}: includes "{quoted.group(1)}": {own} uses platform interfaces only')
                if other == own:
                    continue
                other_floor = floor_of(other)
                where = f'{source}:{number}: includes "{quoted.group(1)}"'
                if other_floor is None:
                    problems.append(f"{where}: its folder {other} has no place in the layout")
                elif other_floor > own_floor:
                    problems.append(f"{where}: {own} (floor {own_floor}) may not include {other} (floor {other_floor})")
                elif other_floor == own_floor:
                    arrows.setdefault((own, other), where)

    # Folders of one floor may include each other only while they form no loop.
    nodes = {folder for arrow in arrows for folder in arrow}
    edges = {}
    for a, b in arrows:
        edges.setdefault(a, set()).add(b)
    for component in strongly_connected(nodes, edges):
        if len(component) < 2:
            continue
        lines = [f"  {arrows[(a, b)]}" for a in component for b in sorted(edges.get(a, ())) if b in component]
        problems.append("a loop between " + ", ".join(component) + ":\n" + "\n".join(lines))
    return problems


def main():
    repo = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    problems = check(os.path.abspath(repo))
    for problem in problems:
        print(problem)
    if problems:
        print(f"layout check failed: {len(problems)} problem(s)")
        return 1
    print("layout check passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
