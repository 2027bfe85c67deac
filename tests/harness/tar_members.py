#!/usr/bin/python3
"""The members of a package's tar archive, checked before it is unpacked into
a folder: what the "data" extraction filter of newer Pythons refuses, which
Debian 12's Python 3.11.2 does not have.

    tar_members.py --self-test     the check on small archives made here
"""

import io
import posixpath
import sys
import tarfile
import unittest


class UnsafeMember(Exception):
    pass


def inside(path):
    """Whether a relative path, once normalised, stays in the folder it starts in."""
    path = posixpath.normpath(path)
    return not posixpath.isabs(path) and path != ".." and not path.startswith("../")


def checked_members(archive):
    """Every member of the open tar `archive`, after checking that none would
    land or point outside the folder it is unpacked into: no absolute name, no
    "..", no symbolic or hard link that leaves the folder, and nothing but
    files, folders and links (no devices, no pipes). Raises UnsafeMember,
    naming the first member that fails."""
    members = archive.getmembers()
    for m in members:
        if posixpath.isabs(m.name) or ".." in m.name.split("/"):
            raise UnsafeMember("%s: its name leaves the folder it is unpacked into" % m.name)
        if not (m.isfile() or m.isdir() or m.issym() or m.islnk()):
            raise UnsafeMember("%s: neither a file, a folder nor a link (type %r)" % (m.name, m.type))
        if m.issym() and not inside(posixpath.join(posixpath.dirname(m.name), m.linkname)):
            raise UnsafeMember("%s: a symbolic link to %s, outside the folder" % (m.name, m.linkname))
        if m.islnk() and not inside(m.linkname):
            raise UnsafeMember("%s: a hard link to %s, outside the folder" % (m.name, m.linkname))
    return members


# ----------------------------------------------------------------------------
# The check on small archives

FILE, DIR, SYM, LNK = tarfile.REGTYPE, tarfile.DIRTYPE, tarfile.SYMTYPE, tarfile.LNKTYPE


def archive(*members):
    """An open tar archive in memory of (name, type, link target) members."""
    data = io.BytesIO()
    with tarfile.open(fileobj=data, mode="w") as tar:
        for name, kind, link in members:
            info = tarfile.TarInfo(name)
            info.type, info.linkname = kind, link
            tar.addfile(info, io.BytesIO(b"") if kind == FILE else None)
    data.seek(0)
    return tarfile.open(fileobj=data)


class CheckedMembersTest(unittest.TestCase):
    def test_a_package_tree_passes(self):
        tar = archive(("v/", DIR, ""), ("v/games/vorrindel", FILE, ""), ("v/share/doc/x", FILE, ""),
                      ("v/bin/vorrindel", SYM, "../games/vorrindel"), ("v/games/copy", LNK, "v/games/vorrindel"))
        self.assertEqual([m.name for m in checked_members(tar)],
                         ["v", "v/games/vorrindel", "v/share/doc/x", "v/bin/vorrindel", "v/games/copy"])

    def test_what_would_leave_the_folder_is_refused(self):
        cases = [
            ("absolute name", ("/etc/passwd", FILE, "")),
            ("parent folder", ("v/../../x", FILE, "")),
            ("parent folder inside", ("v/a/../b", FILE, "")),
            ("parent at the start", ("../x", FILE, "")),
            ("symbolic link upwards", ("v/bin/x", SYM, "../../../etc/passwd")),
            ("symbolic link to an absolute path", ("v/x", SYM, "/etc/passwd")),
            ("hard link outside", ("v/x", LNK, "../etc/passwd")),
            ("hard link to an absolute path", ("v/x", LNK, "/etc/passwd")),
            ("character device", ("v/tty", tarfile.CHRTYPE, "")),
            ("block device", ("v/sda", tarfile.BLKTYPE, "")),
            ("named pipe", ("v/fifo", tarfile.FIFOTYPE, "")),
        ]
        for why, member in cases:
            with self.subTest(why):
                # A good member first: the bad one is found wherever it stands.
                with self.assertRaises(UnsafeMember) as caught:
                    checked_members(archive(("v/ok", FILE, ""), member))
                self.assertIn(member[0], str(caught.exception))


if __name__ == "__main__":
    if sys.argv[1:] != ["--self-test"]:
        sys.exit(__doc__)
    sys.argv[1:] = []
    unittest.main(verbosity=2)
