#!/usr/bin/python3
"""Packs files into a .zip or a .tar.gz that is the same bytes wherever and
whenever it is made, so that a published checksum can be checked by anyone
who builds the same commit:

    pack.py OUT.zip|OUT.tar.gz FOLDER MEMBER...

Each MEMBER is a file or a folder named relative to FOLDER; a folder is packed
with everything in it. Members come in the order given, and a folder's
contents in the order of their names (by code point, whatever the locale),
each folder before what it holds. Every member gets:
  - the time SOURCE_DATE_EPOCH (seconds since 1970, UTC) when it is set, else
    the newest time among the files packed;
  - mode 0755 if it is a folder or its owner may run it, else 0644, whatever
    the umask the files were made under;
  - owner root (0:0) in a tar, and no owner in a zip;
and nothing else of the machine: no extra zip fields, no name or time in the
gzip header. The compression is zlib's at level 9. (tests/archives/archives_tests.py
packs small trees made under different umasks and times.)
"""

import gzip
import os
import stat
import sys
import tarfile
import time
import zipfile


def walk(folder, member):
    """The paths (relative to folder, with /) of member and, for a folder,
    of everything in it: each folder before what it holds, names sorted."""
    path = os.path.join(folder, member)
    if os.path.islink(path) or not (os.path.isfile(path) or os.path.isdir(path)):
        raise SystemExit("pack.py: %s is neither a file nor a folder" % path)
    found = [member]
    if os.path.isdir(path):
        for name in sorted(os.listdir(path)):
            found += walk(folder, member + "/" + name)
    return found


def mode_of(path):
    st = os.stat(path)
    return 0o755 if stat.S_ISDIR(st.st_mode) or st.st_mode & stat.S_IXUSR else 0o644


def source_date(folder, names):
    """SOURCE_DATE_EPOCH if it is set (it must be a whole number of seconds),
    else the newest modification time of the files."""
    text = os.environ.get("SOURCE_DATE_EPOCH")
    if text is not None and text != "":
        if not text.isdigit():
            raise SystemExit("pack.py: SOURCE_DATE_EPOCH must be a whole number of seconds, not %r" % text)
        return int(text)
    return max(int(os.stat(os.path.join(folder, n)).st_mtime) for n in names)


def write_zip(out, folder, names, when):
    # A zip stores local calendar time from 1980 on, without a zone: the UTC of `when`.
    stamp = time.gmtime(max(when, 315532800))[:6]
    with zipfile.ZipFile(out, "w") as z:
        for name in names:
            path = os.path.join(folder, name)
            is_dir = os.path.isdir(path)
            info = zipfile.ZipInfo(name + "/" if is_dir else name, date_time=stamp)
            info.create_system = 3  # Unix, so that the mode below is read
            if is_dir:
                info.external_attr = ((stat.S_IFDIR | mode_of(path)) << 16) | 0x10  # MS-DOS folder bit
                info.compress_type = zipfile.ZIP_STORED
                z.writestr(info, b"")
            else:
                info.external_attr = (stat.S_IFREG | mode_of(path)) << 16
                info.compress_type = zipfile.ZIP_DEFLATED
                with open(path, "rb") as f:
                    z.writestr(info, f.read(), compresslevel=9)


def write_tar_gz(out, folder, names, when):
    with open(out, "wb") as raw:
        with gzip.GzipFile(filename="", mode="wb", fileobj=raw, compresslevel=9, mtime=0) as gz:
            with tarfile.open(fileobj=gz, mode="w", format=tarfile.GNU_FORMAT) as tar:
                for name in names:
                    path = os.path.join(folder, name)
                    info = tarfile.TarInfo(name)
                    info.mtime = when
                    info.mode = mode_of(path)
                    info.uid = info.gid = 0
                    info.uname = info.gname = "root"
                    if os.path.isdir(path):
                        info.type = tarfile.DIRTYPE
                        tar.addfile(info)
                    else:
                        info.size = os.path.getsize(path)
                        with open(path, "rb") as f:
                            tar.addfile(info, f)


def pack(out, folder, members):
    names = []
    for member in members:
        names += walk(folder, member.strip("/"))
    when = source_date(folder, names)
    # Written beside the archive and renamed over it: never half an archive under its name.
    tmp = out + ".part"
    if out.endswith(".zip"):
        write_zip(tmp, folder, names, when)
    elif out.endswith(".tar.gz"):
        write_tar_gz(tmp, folder, names, when)
    else:
        raise SystemExit("pack.py: %s: the archive's name must end in .zip or .tar.gz" % out)
    os.replace(tmp, out)


def main(argv):
    if len(argv) < 3:
        raise SystemExit(__doc__)
    pack(argv[0], argv[1], argv[2:])


if __name__ == "__main__":
    main(sys.argv[1:])
