"""Checks that the package list of tools/setup.sh brings in everything the
tests, benchmarks and tools use at run time, as it would on a fresh Debian.

It scans tests/, bench/ and tools/ for
  - shared libraries loaded by name: ctypes CDLL / LoadLibrary / find_library
    and dlopen, in Python and C/C++;
  - programs started: the command words of shell scripts, the first word of
    Python argument lists and calls (["Xvfb", ...], x("xwininfo", ...)),
    shutil.which(...), CMake find_program() and COMMAND, the Python
    interpreter CMake runs, and exec*p / popen / system in C/C++;
  - Python modules imported;
resolves each one that exists on this machine to its file (libraries in the
multiarch directories, programs on the system PATH without /usr/local,
modules through Python's import system) and the file to its Debian package
(dpkg -S). A package counts as installed by setup.sh when it is Essential or
of Priority required (a minimal debootstrap root has those) or when apt, asked
to install setup.sh's list with --no-install-recommends on a machine that has
nothing installed yet, installs it. Any other owner is reported with the file
and line that uses it, and the check fails. A name that resolves to nothing
here is not judged: the test that uses it fails on its own.

The set-up has scopes (tools/setup.sh desktop, web, ...): a command in tools/
that asks for fewer than all of them is judged a second time, on its own
scopes' packages, for what it and the repository files it runs or sources by
path use. And every script must run Debian's /usr/bin/python3, never the
first python3 on the PATH: a #!/usr/bin/env python3 line, or python3 started
by its bare name from a shell script or a Python argument list, fails.

tests/setup_check/setup_check_tests.py runs the check on the repository, and
the scanners on small examples.
"""

import ast
import os
import re
import shutil
import subprocess
import sysconfig
import tempfile

SCANNED = ("tests", "bench", "tools")
# Where a fresh machine's packages put programs; /usr/local is not one of them.
SYSTEM_PATH = "/usr/sbin:/usr/bin:/sbin:/bin"
# Programs the scripts start that setup.sh rightly does not install.
NOT_FROM_SETUP = {
    "sudo": "setup.sh uses it only when not run as root, and says so when it is missing",
    "git": "the repository came onto the machine with it",
    "debootstrap": "tools/fresh_debian.sh runs it on the host and installs it there itself",
}
# A literal program or module name: no quotes, expansions or paths.
NAME = re.compile(r"[A-Za-z0-9_][A-Za-z0-9_.+-]*")
# A program named by its full path in a system folder, such as /usr/bin/python3.
SYSTEM_PROGRAM = re.compile(r"/(?:usr/)?s?bin/[A-Za-z0-9_][A-Za-z0-9_.+-]*")
# The Python every script runs on: Debian's, never the first python3 on the PATH.
DEBIAN_PYTHON = "/usr/bin/python3"
# The checker and its tests, which are not scanned: their examples are not uses (and they need
# only python3, dpkg and apt besides pytest).
HERE = os.path.dirname(os.path.realpath(__file__))
NOT_SCANNED = (os.path.join(HERE, "check_packages.py"), os.path.join(HERE, "setup_check_tests.py"))


class Use:
    """One library, program or module that a file uses, at a line."""

    def __init__(self, kind, name, path, line):
        self.kind, self.name, self.path, self.line = kind, name, path, line

    def where(self):
        return "%s:%d" % (self.path, self.line)


# ----------------------------------------------------------------------------
# Shell scripts

# Words after which the next word is still in command position.
SHELL_PREFIXES = {"if", "then", "else", "elif", "do", "while", "until", "!", "exec", "time", "nohup", "env",
                  "sudo", "command", "xargs"}
SHELL_SEPARATORS = {";", ";;", "&", "&&", "|", "||", "(", ")", "{", "}", "$(", "\n"}


def shell_tokens(text):
    """Yields (line, token) for a shell script: each operator that starts a new
    command (see SHELL_SEPARATORS; a line end is "\\n", a command substitution
    "$(", also inside double quotes), and each word. Comments, here-document
    bodies and the text of quoted strings are dropped; a word that held quotes
    or an expansion is yielded with a NUL in it, so it is never a name."""
    i, n, line = 0, len(text), 1
    stack = []  # "dq" inside "...", "$(" and "(" for open parentheses, "`" for backticks
    word, quoted = "", False
    heredocs = []
    out = []

    def end_word():
        nonlocal word, quoted
        if word or quoted:
            out.append((line, word + ("\0" if quoted else "")))
        word, quoted = "", False

    def open_substitution():
        """A command substitution, "$(" or a backtick, opens at text[i]: the
        word before it ends, and its first word is in command position."""
        nonlocal i
        end_word()
        out.append((line, "$("))
        stack.append("$(" if text[i] == "$" else "`")
        i += 2 if text[i] == "$" else 1

    while i < n:
        c = text[i]
        if stack and stack[-1] == "dq":
            if c == "\\":
                i += 2
                continue
            if c == '"':
                stack.pop()
            elif text.startswith("$((", i):
                i = skip_parens(text, i + 1)
                continue
            elif text.startswith("$(", i) or c == "`":
                open_substitution()
                continue
            elif c == "\n":
                line += 1
            i += 1
            continue
        if c in " \t":
            end_word()
        elif c == "\n":
            end_word()
            out.append((line, "\n"))
            line += 1
            # A here-document's body starts on the next line and ends at its terminator.
            while heredocs:
                end = heredocs.pop(0)
                while i + 1 < n:
                    j = text.find("\n", i + 1)
                    j = n if j < 0 else j
                    body_line = text[i + 1:j]
                    i = j
                    line += 1
                    if body_line.strip() == end:
                        break
        elif c == "#" and not word and not quoted:
            j = text.find("\n", i)
            i = n if j < 0 else j
            continue
        elif c == "\\":
            if text[i + 1:i + 2] == "\n":
                end_word()
                line += 1
            else:
                quoted = True
            i += 2
            continue
        elif c == "'":
            j = text.find("'", i + 1)
            j = n if j < 0 else j
            line += text.count("\n", i, j)
            quoted = True
            i = j + 1
            continue
        elif c == '"':
            quoted = True
            stack.append("dq")
        elif text.startswith("$((", i):
            quoted = True
            i = skip_parens(text, i + 1)
            continue
        elif text.startswith("((", i) and not word:
            # Arithmetic: nothing in it is a command.
            i = skip_parens(text, i)
            continue
        elif text.startswith("${", i):
            j = text.find("}", i)
            quoted = True
            i = n if j < 0 else j + 1
            continue
        elif text.startswith("$(", i) or (c == "`" and not (stack and stack[-1] == "`")):
            open_substitution()
            continue
        elif c == "$":
            quoted = True
        elif c == "(":
            end_word()
            out.append((line, "("))
            stack.append("(")
        elif c == ")" or c == "`":
            end_word()
            out.append((line, ")"))
            if stack:
                stack.pop()
        elif c in ";&|":
            end_word()
            op = text[i:i + 2] if text[i:i + 2] in (";;", "&&", "||") else c
            out.append((line, op))
            i += len(op)
            continue
        elif c in "<>":
            end_word()
            m = re.match(r"<<-?[ \t]*(['\"]?)([A-Za-z_][A-Za-z0-9_]*)\1", text[i:])
            if m and not text.startswith("<<<", i):
                heredocs.append(m.group(2))
                i += m.end()
                continue
            # A redirection: its target is a file, never a command; >&2 is not a background "&".
            m = re.match(r"<<<|[<>]+&?", text[i:])
            i += m.end()
            continue
        else:
            word += c
        i += 1
    end_word()
    for line, token in out:
        yield line, token


def skip_parens(text, i):
    """The index just past the parenthesis that closes the one at text[i]."""
    depth = 0
    while i < len(text):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                return i + 1
        i += 1
    return i


def shell_programs(text):
    """Yields (line, name) for each literal word in command position."""
    at_command = True
    after_assignment, in_array = False, False
    for line, token in shell_tokens(text):
        # The words of an array assignment, NAME=( ... ), are values, not commands.
        if in_array:
            in_array = token != ")"
            continue
        if after_assignment and token == "(":
            after_assignment, in_array = False, True
            continue
        after_assignment = bool(re.fullmatch(r"[A-Za-z_][A-Za-z0-9_]*\+?=", token))
        if token in SHELL_SEPARATORS or token in ("{", "}"):
            at_command = True
        elif not at_command:
            continue
        elif re.match(r"[A-Za-z_][A-Za-z0-9_]*(\[[^]]*\])?\+?=", token):
            continue  # an assignment before the command
        elif token in SHELL_PREFIXES or token.startswith("-") or "\0" in token:
            continue  # a prefix, its option, or a command that is a variable: the next word may be one
        else:
            if NAME.fullmatch(token) or SYSTEM_PROGRAM.fullmatch(token):
                yield line, token
            at_command = False


# ----------------------------------------------------------------------------
# Python, CMake and C sources

LIBRARY_CALL = re.compile(r"\b(?:CDLL|LoadLibrary|find_library|dlopen)\(\s*[rb]?[\"']([^\"']+)[\"']")
C_PROGRAM_CALL = re.compile(r'\b(?:execlp|execvp|execvpe|popen|system)\(\s*"([A-Za-z0-9_.+-]+)')


def python_uses(text, path):
    """Programs and modules a Python file names, as Use objects."""
    tree = ast.parse(text, path)
    uses = []
    for node in ast.walk(tree):
        first = None
        if isinstance(node, (ast.List, ast.Tuple)) and node.elts:
            first = node.elts[0]
        elif isinstance(node, ast.Call) and node.args:
            first = node.args[0]
        if isinstance(first, ast.Constant) and isinstance(first.value, str) and NAME.fullmatch(first.value):
            uses.append(Use("program", first.value, path, first.lineno))
        if isinstance(node, ast.Import):
            uses += [Use("module", a.name.split(".")[0], path, node.lineno) for a in node.names]
        elif isinstance(node, ast.ImportFrom) and node.level == 0 and node.module:
            uses.append(Use("module", node.module.split(".")[0], path, node.lineno))
    return uses


def cmake_programs(text):
    """Yields (line, name) for the names given to find_program() and to our
    vorrindel_programs_missing(), literal COMMAND words and the Python interpreter."""
    for m in re.finditer(r"\b(?:find_program|vorrindel_programs_missing)\(\s*\w+\s+([^)]*)\)", text):
        for word in m.group(1).split():
            if word in ("NAMES", "NAMES_PER_DIR"):
                continue
            if word.isupper() or not NAME.fullmatch(word):
                break  # HINTS, PATHS, REQUIRED, ...: the names are over
            yield text.count("\n", 0, m.start()) + 1, word
    for m in re.finditer(r"\bCOMMAND\s+([A-Za-z0-9_.+-]+)(?=[\s)])", text):
        yield text.count("\n", 0, m.start()) + 1, m.group(1)
    for m in re.finditer(r"Python3::Interpreter|\$\{Python3_EXECUTABLE\}", text):
        yield text.count("\n", 0, m.start()) + 1, "python3"


def file_uses(path, rel):
    """Every Use in one file, judged by its name and first line."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = f.read()
    name = os.path.basename(path)
    first = text.split("\n", 1)[0]
    uses = []
    if name.endswith(".py"):
        uses += python_uses(text, rel)
    elif name.endswith(".sh") or (first.startswith("#!") and re.search(r"\b(ba)?sh\b", first)):
        uses += [Use("program", w, rel, ln) for ln, w in shell_programs(text)]
    elif name == "CMakeLists.txt" or name.endswith(".cmake"):
        uses += [Use("program", w, rel, ln) for ln, w in cmake_programs(text)]
    elif name.endswith((".c", ".cc", ".cpp", ".h", ".hpp")):
        uses += [Use("program", m.group(1), rel, text.count("\n", 0, m.start()) + 1)
                 for m in C_PROGRAM_CALL.finditer(text)]
    if name.endswith((".py", ".sh", ".c", ".cc", ".cpp", ".h", ".hpp")):
        uses += [Use("library", m.group(1), rel, text.count("\n", 0, m.start()) + 1)
                 for m in LIBRARY_CALL.finditer(text)]
    return uses


def scan(root):
    uses = []
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = sorted(d for d in dirs if d not in ("__pycache__", "corpus", "data"))
            for name in sorted(files):
                path = os.path.join(folder, name)
                if os.path.realpath(path) in NOT_SCANNED:
                    continue
                uses += file_uses(path, os.path.relpath(path, root))
    return uses


# ----------------------------------------------------------------------------
# Files, packages and setup.sh's list


def resolve(use, local_modules, module_files):
    """The file on this machine that a Use stands for, or None when there is none
    or it is not a system file (the repository's own modules, built-ins)."""
    if use.kind == "program":
        if use.name.startswith("/"):
            return use.name if os.access(use.name, os.X_OK) else None
        return shutil.which(use.name, path=SYSTEM_PATH)
    if use.kind == "library":
        soname = use.name
        if ".so" not in soname:
            import ctypes.util
            soname = ctypes.util.find_library(soname)
            if soname is None:
                return None
        multiarch = sysconfig.get_config_var("MULTIARCH") or ""
        for folder in ("/usr/lib/" + multiarch, "/lib/" + multiarch, "/usr/lib", "/lib"):
            if os.path.exists(os.path.join(folder, soname)):
                return os.path.join(folder, soname)
        return None
    if use.name in local_modules:
        return None
    return module_files.get(use.name)


# Run by the system's python3: prints "name file" for each module named on the
# command line that it finds in a file (built-in modules have none).
FIND_MODULES = """
import importlib.util, sys
for name in sys.argv[1:]:
    try:
        found = importlib.util.find_spec(name)
    except (ImportError, ValueError):
        continue
    if found is not None and found.origin and found.origin.startswith("/"):
        print(name, found.origin)
"""


def system_module_files(names):
    """{module: file} as the system's python3 (the one a fresh machine runs the
    scripts with, not one of a version manager) finds them."""
    python = shutil.which("python3", path=SYSTEM_PATH)
    if python is None or not names:
        return {}
    out = subprocess.run([python, "-I", "-c", FIND_MODULES] + sorted(names), stdout=subprocess.PIPE, text=True,
                         cwd="/").stdout
    return dict(line.split(" ", 1) for line in out.splitlines())


def spellings(path):
    """The names dpkg may know a file by: as given and with symlinks resolved,
    each with and without /usr (the root of a merged-/usr system links /bin,
    /sbin and /lib into /usr, and packages ship under either)."""
    names = []
    for p in (path, os.path.realpath(path)):
        names.append(p)
        m = re.match(r"/usr(/(?:bin|sbin|lib\w*)/.*)", p)
        if m:
            names.append(m.group(1))
        elif re.match(r"/(?:bin|sbin|lib\w*)/", p):
            names.append("/usr" + p)
    return list(dict.fromkeys(names))


def owners(paths):
    """{file: package} for every file dpkg knows, through any of its spellings
    (one spelling may be several files': a program and the links to it)."""
    asked = {}
    for p in paths:
        for s in spellings(p):
            asked.setdefault(s, []).append(p)
    known = {}
    if asked:
        out = subprocess.run(["dpkg-query", "-S"] + sorted(asked), stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
        for entry in out.splitlines():
            if entry.startswith("diversion ") or ": " not in entry:
                continue
            packages, name = entry.split(": ", 1)
            for path in asked.get(name, ()):
                known.setdefault(path, packages.split(",")[0].strip().split(":")[0])
    return known


def setup_packages(root, scopes):
    """The packages tools/setup.sh installs for these scopes (none: all)."""
    out = subprocess.run(["bash", os.path.join(root, "tools", "setup.sh"), "--list-packages"] + list(scopes),
                         stdout=subprocess.PIPE, text=True, check=True).stdout
    return out.split()


class AptError(Exception):
    """apt cannot work out what setup.sh's package list installs."""


def installed_by(packages):
    """What apt installs for these packages with --no-install-recommends on a
    machine with an empty package database, from this machine's package lists."""
    with tempfile.NamedTemporaryFile() as empty:
        p = subprocess.run(["apt-get", "-s", "-q", "-o", "Dir::State::status=" + empty.name, "-o",
                            "Debug::NoLocking=1", "install", "--no-install-recommends"] + packages,
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if p.returncode != 0:
        raise AptError("apt cannot resolve tools/setup.sh's package list from this machine's package lists "
                       "(after apt-get update it may):\n" + p.stdout[-2000:])
    return {line.split()[1] for line in p.stdout.splitlines() if line.startswith("Inst ")}


def in_every_minimal_root(packages):
    """The given installed packages that are Essential or of Priority required."""
    if not packages:
        return set()
    out = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Essential}\t${Priority}\n"] + sorted(packages),
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout
    return {f[0] for f in (line.split("\t") for line in out.splitlines())
            if len(f) == 3 and (f[1] == "yes" or f[2] == "required")}


# ----------------------------------------------------------------------------
# Scopes: each command installs only what it needs

# A script's call of the set-up, and the scopes it names (none: all).
SETUP_CALL = re.compile(r'\bbash\s+"?\$\{?ROOT\}?/tools/setup\.sh"?((?:[ \t]+[a-z][a-z-]*)*)')
# A repository file a script runs or sources by its path: "$ROOT/tools/web_env.sh".
REPO_FILE = re.compile(r'\$\{?(?:ROOT|root)\}?/([A-Za-z0-9_.-]+(?:/[A-Za-z0-9_.-]+)+)')


def setup_scopes(text):
    """The scopes that a script's calls of tools/setup.sh ask for together, or
    None when it makes no such call."""
    scopes = None
    for line in text.splitlines():
        if line.lstrip().startswith("#"):
            continue
        for m in SETUP_CALL.finditer(line):
            scopes = (scopes or set()) | (set(m.group(1).split()) or {"all"})
    return scopes


def closure(root, rel):
    """The repository file `rel` and every one it runs or sources by path, and
    theirs in turn."""
    seen, todo = [], [rel]
    while todo:
        f = todo.pop()
        if f in seen or not os.path.isfile(os.path.join(root, f)):
            continue
        seen.append(f)
        with open(os.path.join(root, f), encoding="utf-8", errors="replace") as text:
            todo += [m.group(1) for m in REPO_FILE.finditer(text.read())]
    return seen


def scoped_commands(root):
    """{script: scopes} for the scripts in tools/ that set up less than everything."""
    commands = {}
    for name in sorted(os.listdir(os.path.join(root, "tools"))):
        if not name.endswith(".sh"):
            continue
        with open(os.path.join(root, "tools", name), encoding="utf-8") as f:
            scopes = setup_scopes(f.read())
        if scopes and "all" not in scopes:
            commands["tools/" + name] = sorted(scopes)
    return commands


# ----------------------------------------------------------------------------
# Interpreters: Debian's, never the first one on the PATH


def path_pythons(uses, root):
    """(file:line, how) for each script that would run the python3 first on
    the PATH (a version manager's, say) instead of Debian's /usr/bin/python3: a
    #!/usr/bin/env python3 line, or python3 started by its bare name from a
    shell script or a Python argument list. CMake's python3 is the
    interpreter CMake was given, which is Debian's."""
    found = []
    for use in uses:
        if use.kind == "program" and use.name == "python3" and not use.path.endswith((".cmake", "CMakeLists.txt")):
            found.append((use.where(), "starts python3 by name"))
    for top in SCANNED:
        for folder, dirs, files in os.walk(os.path.join(root, top)):
            dirs[:] = [d for d in dirs if d not in ("__pycache__", "corpus", "data")]
            for name in files:
                path = os.path.join(folder, name)
                with open(path, "rb") as f:
                    first = f.readline().decode("utf-8", "replace").strip()
                if first.startswith("#!") and "python" in first and first != "#!" + DEBIAN_PYTHON:
                    found.append(("%s:1" % os.path.relpath(path, root), "begins with " + first))
    return sorted(found)


def judge(files, owner, brought, base):
    """(path, label, why, uses) for each used file that the packages
    `brought`, with what every minimal root has (`base`), do not install."""
    problems = []
    for path in sorted(files):
        first = files[path][0]
        label = "%-7s %-18s %s" % (first.kind, first.name, path)
        if path not in owner:
            problems.append((path, label, "belongs to no Debian package", files[path]))
        elif owner[path] not in brought and owner[path] not in base:
            problems.append((path, label, "comes from %s, which tools/setup.sh does not install" % owner[path],
                             files[path]))
    return problems


def report(problems, owner, what, where=""):
    """The lines that name the problems and, when there are any, the packages
    to add to `what`."""
    lines = ["MISSING %s%s: %s; used at %s" % (label, where, why, ", ".join(u.where() for u in uses[:5]))
             for _, label, why, uses in problems]
    if problems:
        missing = sorted({owner[p[0]] for p in problems if p[0] in owner})
        lines.append("add to %s in tools/setup.sh: %s" % (what, " ".join(missing)) if missing else "see above")
    return lines


def judgeable():
    """Whether this machine has the Debian tools the check asks (dpkg and apt)."""
    return shutil.which("dpkg-query") is not None and shutil.which("apt-get") is not None


def check(root):
    """Runs the check on the repository at `root`: prints what it found in
    use and where it comes from, and returns the lines that say what is not
    installed (none when all is well)."""
    uses = scan(root)
    local_modules = {os.path.splitext(name)[0] for top in SCANNED
                     for _, _, files in os.walk(os.path.join(root, top)) for name in files if name.endswith(".py")}
    module_files = system_module_files({u.name for u in uses if u.kind == "module" and u.name not in local_modules})
    files = {}
    for use in uses:
        if use.kind == "program" and use.name in NOT_FROM_SETUP:
            continue
        path = resolve(use, local_modules, module_files)
        if path:
            files.setdefault(path, []).append(use)
    owner = owners(files)
    base = in_every_minimal_root(set(owner.values()))

    # Everything the tests, benchmarks and tools use, against the whole set-up (tools/test.sh's).
    brought = installed_by(setup_packages(root, []))
    problems = judge(files, owner, brought, base)
    for path in sorted(files):
        if path in owner and (owner[path] in brought or owner[path] in base):
            first = files[path][0]
            print("ok      %-7s %-18s %s  <- %s" % (first.kind, first.name, path, owner[path]))
    print("%d files checked: %d libraries, %d programs, %d modules in use; %d not installed by tools/setup.sh" % (
        len(files), sum(1 for u in files.values() if u[0].kind == "library"),
        sum(1 for u in files.values() if u[0].kind == "program"),
        sum(1 for u in files.values() if u[0].kind == "module"), len(problems)))
    failures = report(problems, owner, "ALL_PACKAGES")

    # Each command that sets up less, against its own scopes: what it and the scripts it runs use.
    for command, scopes in scoped_commands(root).items():
        reached = set(closure(root, command))
        scoped = {path: [u for u in used if u.path in reached] for path, used in files.items()}
        scoped = {path: used for path, used in scoped.items() if used}
        problems = judge(scoped, owner, installed_by(setup_packages(root, scopes)), base)
        print("scope %s (%s, %d files): %d files in use, %d not installed by its scope" % (
            " ".join(scopes), command, len(reached), len(scoped), len(problems)))
        failures += report(problems, owner, "the packages of scope " + " or ".join(scopes), " for " + command)

    pythons = path_pythons(uses, root)
    failures += ["PATH    %s %s: run it with %s" % (where, how, DEBIAN_PYTHON) for where, how in pythons]
    if pythons:
        failures.append("%d scripts would run the python3 first on the PATH, not Debian's" % len(pythons))
    return failures
