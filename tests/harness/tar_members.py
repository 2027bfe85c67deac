"""The members of a package's tar archive, checked before it is unpacked into
a folder: what the "data" extraction filter of newer Pythons refuses, which
Debian 12's Python 3.11.2 does not have (tests/harness_unit/tar_members_tests.py
tries it on small archives)."""

import posixpath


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
