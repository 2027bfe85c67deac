"""The game's source folder is a stack: the entry points, a platform's own
glue beside its entry point (web/), the frame, the game, the program-wide
objects (world) and the curve module. Every #include "..."
in src/ must point down that stack or stay in its own layer, the files must
not include each other in a circle, and the curve module must include no
raylib or window header (it is the part that runs everywhere unchanged).

problems(read_tree(SRC_DIR)) says what breaks the rules (tests/layers/layers_tests.py
checks src/, and the checker on small made-up trees).
"""

import os
import re

# Layers from the top; a file belongs to the first layer whose pattern its
# path (relative to src/, with forward slashes) matches.
LAYERS = [
    ("entry points", re.compile(r"main(_[a-z]+)?\.cpp$")),
    ("platform glue", re.compile(r"web/")),
    ("frame", re.compile(r"frame\.(h|cpp)$")),
    ("game", re.compile(r"game/")),
    ("world", re.compile(r"world/")),
    ("curve", re.compile(r"curve/")),
]
# Headers the curve module may not name: raylib's and the windowing ones.
WINDOW_HEADERS = re.compile(r"(^|/)(raylib|raymath|rlgl|GLFW/glfw3|emscripten)(\.h|/)")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]', re.M)
SOURCE = re.compile(r"\.(h|hpp|cpp|cc)$")


def layer_of(path):
    for rank, (_, pattern) in enumerate(LAYERS):
        if pattern.match(path):
            return rank
    return None


def read_tree(src):
    """{path relative to src: [(kind, name) of each include, in order]}."""
    files = {}
    for folder, _, names in os.walk(src):
        for name in sorted(names):
            if SOURCE.search(name):
                full = os.path.join(folder, name)
                rel = os.path.relpath(full, src).replace(os.sep, "/")
                with open(full, encoding="utf-8") as f:
                    files[rel] = INCLUDE.findall(f.read())
    return files


def resolve(files, including, name):
    """The file of the tree a quoted include names: beside the including file
    first, then from src/ (the include folder every target gets)."""
    beside = os.path.normpath(os.path.join(os.path.dirname(including), name)).replace(os.sep, "/")
    if beside in files:
        return beside
    return name if name in files else None


def problems(files):
    found = []
    edges = {path: [] for path in files}
    for path, includes in sorted(files.items()):
        rank = layer_of(path)
        if rank is None:
            found.append("%s: in no layer (%s)" % (path, ", ".join(name for name, _ in LAYERS)))
            continue
        for kind, name in includes:
            if LAYERS[rank][0] == "curve" and WINDOW_HEADERS.search(name):
                found.append("%s: the curve module includes %s" % (path, name))
            target = resolve(files, path, name) if kind == '"' else None
            if target is None:
                continue
            edges[path].append(target)
            target_rank = layer_of(target)
            if target_rank is not None and target_rank < rank:
                found.append("%s (%s) includes %s (%s), a layer above it" %
                             (path, LAYERS[rank][0], target, LAYERS[target_rank][0]))
    found.extend(cycles(edges))
    return found


def cycles(edges):
    """One line per include circle, found by a depth-first walk."""
    found, state, stack = [], {}, []

    def walk(path):
        state[path] = "open"
        stack.append(path)
        for target in edges.get(path, []):
            if state.get(target) == "open":
                circle = stack[stack.index(target):] + [target]
                found.append("include circle: %s" % " -> ".join(circle))
            elif target not in state:
                walk(target)
        stack.pop()
        state[path] = "done"

    for path in sorted(edges):
        if path not in state:
            walk(path)
    return found
