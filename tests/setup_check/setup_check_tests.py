"""tools/setup.sh's package list brings in every library, program and Python
module that the tests, benchmarks and tools use, as on a fresh Debian
(check_packages.py): a library or tool that another package happens to bring
in on one machine fails here, not only on a fresh one. And the scanners that
find those uses, on small examples."""

import os

import pytest

import check_packages
from check_packages import LIBRARY_CALL, cmake_programs, python_uses, setup_scopes, shell_programs

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


@pytest.mark.timeout(120)
def test_setup_installs_what_the_repository_uses():
    """Every file in use that this machine has belongs to a package that
    setup.sh installs (for each command, with its own scopes), and every
    script runs Debian's python3."""
    if not check_packages.judgeable():
        pytest.skip("no dpkg or apt here, so not a Debian system this check can judge")
    failures = check_packages.check(ROOT)
    assert not failures, "\n".join(failures)


# ----------------------------------------------------------------------------
# The scanners on small examples


@pytest.mark.parametrize("text, expected", [
    ("cmake -S . -B build | tee log && ctest; echo done\n", ["cmake", "tee", "ctest", "echo"]),
    ('x=$(xdotool search --name "^V$")\n', ["xdotool"]),
    ('say "found $(grep -o a "$f" | head -1) at $x"\n', ["say", "grep", "head"]),
    ("CC=clang CXX=clang++ cmake -S x\n", ["cmake"]),
    ("if command -v clang++ >/dev/null; then run; fi\n", ["clang++", "run", "fi"]),
    ("$SUDO env DEBIAN_FRONTEND=x apt-get install -y\n", ["apt-get"]),
    ("# Xvfb is started below\nawk '\n  { print $1; split(a, b) }\n' f\n", ["awk"]),
    ("cat >f <<'EOF'\nproject(x)\nmessage(STATUS hi)\nEOF\nconvert a b\n", ["cat", "convert"]),
    ("cmake -S a \\\n  -B b 2>&1 | grep x\n", ["cmake", "grep"]),
    ("Xvfb -displayfd 3 3>\"$d\" 2>/dev/null &\nXPID=$!\nseq 3\n", ["Xvfb", "seq"]),
    ("(( left < 0 )) && left=0\nf() { import -window root x; }\n", ["f", "import"]),
    ("case $o in\n  n) R=$OPTARG ;;\n  *) sed -n 2p \"$0\"; exit 2 ;;\nesac\n", ["case", "n", "sed", "exit", "esac"]),
    ("PACKAGES=(\n  cmake xvfb\n  python3\n)\nL+=(a b)\nmake\n", ["make"]),
    ("exec /usr/bin/python3 \"$ROOT/x.py\"\n$ROOT/tools/y.sh\n", ["/usr/bin/python3"]),
])
def test_shell_command_positions(text, expected):
    """Only the words in command position are programs: not arguments,
    quoted text, comments, here-documents, array values or variables."""
    assert [name for _, name in shell_programs(text)] == expected


def test_shell_line_numbers():
    """Each program is found at its own line, past quoted line ends, command
    substitutions, here-documents and continued lines."""
    text = "a 'x\ny'\nb \"$(c\nd)\"\ncat <<EOF\n1\n2\nEOF\ne \\\n  f\ng\n"
    assert list(shell_programs(text)) == [(1, "a"), (3, "b"), (3, "c"), (4, "d"), (5, "cat"), (9, "e"), (11, "g")]


def test_python_uses():
    """A Python file's imports are modules, and the literal first word of an
    argument list or a call is a program; a sentence is not."""
    uses = python_uses('import os, xml.etree\nfrom shutil import which\nsubprocess.run(["Xvfb", "-x"])\n'
                       'self.x("xwininfo", "-id")\nprint("a sentence here")\nc = CDLL(None)\n', "f.py")
    assert [(u.kind, u.name, u.line) for u in uses if u.kind == "module"] == [
        ("module", "os", 1), ("module", "xml", 1), ("module", "shutil", 2)]
    assert sorted(u.name for u in uses if u.kind == "program") == ["Xvfb", "xwininfo"]


def test_cmake_programs():
    """find_program()'s names up to its options, the programs our
    vorrindel_programs_missing() is asked about, literal COMMAND words and
    the Python interpreter; a COMMAND that is a variable is none."""
    cmake = "find_program(V_X Xvfb)\nfind_program(V_I NAMES import convert HINTS /x)\n" \
            "add_test(NAME a COMMAND Python3::Interpreter s.py)\nadd_test(NAME b COMMAND ${T} x)\n" \
            "add_custom_command(COMMAND xdotool key)\nvorrindel_programs_missing(_m lintian dpkg-deb)\n"
    assert sorted(cmake_programs(cmake)) == [(1, "Xvfb"), (2, "convert"), (2, "import"), (3, "python3"),
                                             (5, "xdotool"), (6, "dpkg-deb"), (6, "lintian")]


@pytest.mark.parametrize("text, expected", [
    ('bash "$ROOT/tools/setup.sh" desktop\n', {"desktop"}),
    ('if ! bash "$ROOT/tools/setup.sh"; then\n', {"all"}),
    ('bash "$ROOT/tools/setup.sh" windows\n[ x ] || exit 0\nbash "$ROOT/tools/setup.sh" wine\n', {"windows", "wine"}),
    ('# bash "$ROOT/tools/setup.sh" web\nsay "run bash tools/setup.sh first"\n', None),
])
def test_setup_scopes(text, expected):
    """The scopes a script's calls of setup.sh ask for together (none named:
    all of them); a comment or a mention in a message is no call."""
    assert setup_scopes(text) == expected


def test_libraries():
    """Libraries loaded by name from Python and from C, in their order."""
    text = 'a = ctypes.CDLL("libX11.so.6")\nb = cdll.LoadLibrary(\'libXdamage.so.1\')\n' \
           'h = dlopen("libGL.so.1", RTLD_NOW);\nctypes.util.find_library("Xrandr")\nctypes.CDLL(None)\n'
    assert [m.group(1) for m in LIBRARY_CALL.finditer(text)] == ["libX11.so.6", "libXdamage.so.1", "libGL.so.1",
                                                                  "Xrandr"]


def test_owners_of_a_program_and_a_link_to_it():
    """A program and a link to it are spelled alike once the link is
    resolved: each is still owned (as pacat and parec, paplay are)."""
    program, link = "/usr/bin/last", "/usr/bin/lastb"
    if not check_packages.judgeable() or os.path.realpath(link) != program:
        pytest.skip("no dpkg here, or no %s linked to %s" % (link, program))
    assert check_packages.owners([program, link]) == {program: "util-linux", link: "util-linux"}
