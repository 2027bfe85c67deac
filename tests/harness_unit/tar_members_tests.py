"""The check of a package's tar members (harness.tar_members) on small
archives made in memory: a package's own tree passes, and every member that
would land or point outside the folder it is unpacked into is refused."""

import io
import tarfile

import pytest

from harness.tar_members import UnsafeMember, checked_members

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


def test_a_package_tree_passes():
    """Folders, files, a symbolic link and a hard link that stay inside are
    all given back, in the archive's order."""
    tar = archive(("v/", DIR, ""), ("v/games/vorrindel", FILE, ""), ("v/share/doc/x", FILE, ""),
                  ("v/bin/vorrindel", SYM, "../games/vorrindel"), ("v/games/copy", LNK, "v/games/vorrindel"))
    assert [m.name for m in checked_members(tar)] == [
        "v", "v/games/vorrindel", "v/share/doc/x", "v/bin/vorrindel", "v/games/copy"]


@pytest.mark.parametrize("member", [
    pytest.param(("/etc/passwd", FILE, ""), id="absolute name"),
    pytest.param(("v/../../x", FILE, ""), id="parent folder"),
    pytest.param(("v/a/../b", FILE, ""), id="parent folder inside"),
    pytest.param(("../x", FILE, ""), id="parent at the start"),
    pytest.param(("v/bin/x", SYM, "../../../etc/passwd"), id="symbolic link upwards"),
    pytest.param(("v/x", SYM, "/etc/passwd"), id="symbolic link to an absolute path"),
    pytest.param(("v/x", LNK, "../etc/passwd"), id="hard link outside"),
    pytest.param(("v/x", LNK, "/etc/passwd"), id="hard link to an absolute path"),
    pytest.param(("v/tty", tarfile.CHRTYPE, ""), id="character device"),
    pytest.param(("v/sda", tarfile.BLKTYPE, ""), id="block device"),
    pytest.param(("v/fifo", tarfile.FIFOTYPE, ""), id="named pipe"),
])
def test_what_would_leave_the_folder_is_refused(member):
    """The bad member is refused, named in the error, though a good one
    comes before it."""
    with pytest.raises(UnsafeMember) as caught:
        checked_members(archive(("v/ok", FILE, ""), member))
    assert member[0] in str(caught.value)
