#!/usr/bin/env python3
"""Every list of the error codes against ZelLib.h, which defines them: the
Delphi unit, the VB module and the managed wrapper each declare all eleven
with the header's values, and each turns every one into its own name; the
table of codes in docs/host.md is complete; and a code block of the README
or a document that declares any code declares them all, with the header's
values.

Usage: code_lists.py SOURCE_DIR
"""

import os
import re
import sys

# (file, the pattern of a constant: name and hexadecimal value, the pattern
# of a name mapping: the constant and the text it becomes)
LANGUAGES = [
    ("languages/pascal/ZelLib.pas",
     r"^\s*(ERR_\w+) = \$([0-9A-Fa-f]{8});",
     r"^\s*(ERR_\w+): Result := '(\w+)';"),
    ("languages/vb/ZelLib.bas",
     r"^Public Const (ERR_\w+) As Long = &H([0-9A-Fa-f]{8})\b",
     r"^\s*Case (ERR_\w+): ZelLibErrorName = \"(\w+)\""),
    ("languages/dotnet/ZelLibException.cs",
     r"^\s*public const int (ERR_\w+) = 0x([0-9A-Fa-f]{8});",
     r"^\s*case (ERR_\w+): return \"(\w+)\";"),
]

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def header_codes(source):
    with open(os.path.join(source, "api/ZelLib.h")) as f:
        codes = {name: int(value, 16)
                 for name, value in re.findall(r"^#define (ERR_\w+) 0x([0-9a-fA-F]{8})u", f.read(), re.M)}
    check(len(codes) == 11, "ZelLib.h defines %d codes, not 11" % len(codes))
    return codes


def declared(text, pattern):
    """{name: value} of the declarations, and the names declared twice."""
    found = re.findall(pattern, text, re.M)
    names = [name for name, _ in found]
    return {name: int(value, 16) for name, value in found}, {n for n in names if names.count(n) > 1}


def check_same(where, codes, found, twice):
    check(not twice, "%s declares %s twice" % (where, ", ".join(sorted(twice))))
    for name, value in sorted(codes.items()):
        check(found.get(name) == value,
              "%s: %s is %s, ZelLib.h has 0x%08X" % (where, name, found.get(name), value))
    for name in sorted(set(found) - set(codes)):
        check(False, "%s declares %s, which ZelLib.h does not" % (where, name))


def check_language(source, codes, path, constant, mapping):
    with open(os.path.join(source, path)) as f:
        text = f.read()
    found, twice = declared(text, constant)
    check_same(path, codes, found, twice)
    names = dict(re.findall(mapping, text, re.M))
    for name in sorted(codes):
        check(names.get(name) == name, "%s names %s as %r" % (path, name, names.get(name)))


# The documents whose code blocks may declare the codes.
DOCUMENTS = ["README.md", "docs/host.md", "docs/languages.md", "docs/linux.md"]


def read(source, path):
    with open(os.path.join(source, path)) as f:
        return f.read()


def check_documents(source, codes):
    table = {name: int(value, 16)
             for value, name in re.findall(r"^\| `0x([0-9a-fA-F]{8})` \| `(ERR_\w+)` \|",
                                           read(source, "docs/host.md"), re.M)}
    check_same("docs/host.md's table of codes", codes, table, set())
    # A declaration in any language: NAME = value, NAME As Long = value,
    # or NAME value (C), the value in hexadecimal as 0x, $ or &H.
    declaration = r"\b(ERR_\w+)\b(?: As Long)? =?\s*(?:0x|\$|&H)([0-9A-Fa-f]{8})\b"
    for document in DOCUMENTS:
        text = read(source, document)
        for block, body in enumerate(re.findall(r"^```\w*\n(.*?)^```", text, re.M | re.S), 1):
            found, twice = declared(body, declaration)
            if found:
                check_same("%s code block %d" % (document, block), codes, found, twice)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__.rsplit("Usage: ", 1)[1].strip())
    source = sys.argv[1]
    codes = header_codes(source)
    for path, constant, mapping in LANGUAGES:
        check_language(source, codes, path, constant, mapping)
    check_documents(source, codes)
    print("%d code lists checked against ZelLib.h's %d codes: %s" %
          (len(LANGUAGES) + 1, len(codes), "%d failed" % len(failures) if failures else "all complete"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
