#!/usr/bin/python3
"""Builds the page's fonts from the installed NanumGothicCoding (Debian's
fonts-nanum-coding, under the SIL Open Font License): OUT.ttf with every
character of the game's texts (the string literals of its C++ sources, in
code page 949) and of its page, and OUT-hangul.ttf with
every other Hangul syllable, for the names that use them; both renamed
MazeCoding, since the licence keeps the name NanumGothicCoding for the
original font alone. Writes the licence with the copyright beside them.

Usage: web-font.py FONT COPYRIGHT OUT LICENSE SOURCE...
"""
import re
import sys

from fontTools import subset
from fontTools.ttLib import TTFont

FAMILY = "MazeCoding"
HANGUL = range(0xAC00, 0xD7A4)
# The jamo an input method shows while it composes a syllable.
JAMO = range(0x3131, 0x318F)
LITERAL = re.compile(r'"((?:[^"\\\n]|\\.)*)"')
ESCAPE = re.compile(r"\\(x[0-9a-fA-F]+|[0-7]{1,3}|.)")
SIMPLE_ESCAPES = {"n": 10, "t": 9, "r": 13, "0": 0, "\\": 92, '"': 34, "'": 39}


def LiteralBytes(body):
    # A C++ string literal's bytes: the game's texts are code page 949 in
    # hex escapes.
    out = bytearray()
    at = 0
    for match in ESCAPE.finditer(body):
        out += body[at:match.start()].encode("utf-8")
        code = match.group(1)
        if code[0] == "x":
            out.append(int(code[1:], 16) & 0xFF)
        elif code[0] in "01234567":
            out.append(int(code, 8) & 0xFF)
        else:
            out.append(SIMPLE_ESCAPES.get(code, ord(code[0]) & 0xFF))
        at = match.end()
    out += body[at:].encode("utf-8")
    return bytes(out)


def Characters(path):
    with open(path, encoding="utf-8") as source:
        text = source.read()
    if not path.endswith((".cpp", ".h")):
        return set(text)
    chars = set()
    for literal in LITERAL.finditer(text):
        chars |= set(LiteralBytes(literal.group(1)).decode("cp949", errors="ignore"))
    return chars


def Subset(font_path, chars, out_path):
    font = TTFont(font_path)
    # No hinting: the page draws at many sizes, and it is half the bytes.
    options = subset.Options()
    options.hinting = False
    subsetter = subset.Subsetter(options)
    subsetter.populate(unicodes=sorted(chars))
    subsetter.subset(font)
    names = font["name"]
    for record in list(names.names):
        if record.nameID in (1, 4, 16):
            record.string = FAMILY
        elif record.nameID in (3, 6):
            record.string = FAMILY + "-Regular"
        elif record.nameID == 17:
            record.string = "Regular"
    font.save(out_path)


def WriteLicence(copyright_path, font_path, out):
    # Debian's copyright file holds the copyright lines and the licence,
    # the licence indented by one space with "." for an empty line.
    with open(copyright_path, encoding="utf-8") as source:
        lines = source.read().splitlines()
    holders = [line.split(":", 1)[-1].strip() for line in lines
               if line.startswith("Copyright:") or
               (line.startswith("  ") and "Reserved Font Name" in line)]
    start = next(i for i, line in enumerate(lines) if line.startswith("License: OFL"))
    body = []
    for line in lines[start + 1:]:
        if not line.startswith(" "):
            break
        body.append("" if line.strip() == "." else line[1:])
    with open(out, "w", encoding="utf-8") as licence:
        licence.write(
            "The page's fonts (maze-font.woff2, maze-font-hangul.woff2) are subsets of\n"
            "NanumGothicCoding, as Debian's fonts-nanum-coding installs it at\n" +
            font_path + ", renamed " + FAMILY + " as the licence asks of\n"
            "a modified version. They are under the SIL Open Font License 1.1:\n\n" +
            "\n".join("Copyright " + holder for holder in holders) + "\n\n" +
            "\n".join(body).strip("\n") + "\n")


def main():
    if len(sys.argv) < 6:
        sys.exit(__doc__)
    font_path, copyright_path, out, licence = sys.argv[1:5]
    chars = set(chr(c) for c in range(0x20, 0x7F))
    for path in sys.argv[5:]:
        chars |= Characters(path)
    chars = set(c for c in chars if ord(c) >= 0x20) | set(map(chr, JAMO))
    Subset(font_path, set(map(ord, chars)), out + ".ttf")
    Subset(font_path, set(HANGUL) - set(map(ord, chars)), out + "-hangul.ttf")
    WriteLicence(copyright_path, font_path, licence)


if __name__ == "__main__":
    main()
