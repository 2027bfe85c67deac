"""Checks that what curve_preview wrote to standard error is text a terminal shows as it is:
well-formed UTF-8 with no control characters but the line feed and nothing invisible that
could reorder or hide the text around it."""
import sys


def main():
    path = sys.argv[1]
    data = open(path, "rb").read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        sys.exit(f"{path}: not UTF-8 at byte {error.start}: {data[error.start:error.start + 8]!r}")
    for at, c in enumerate(text):
        if c != "\n" and not c.isprintable():
            sys.exit(f"{path}: character {ord(c):#x} at {at} is not printable: "
                     f"{text[max(0, at - 20):at + 20]!r}")
    print(f"{path}: {len(data)} bytes, all printable")


main()
