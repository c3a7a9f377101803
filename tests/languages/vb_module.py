#!/usr/bin/env python3
"""ZelLib.bas against ZelLib.h, read as the VB6 and VBA editors read it,
since nothing here runs VB:

- CRLF line ends and ASCII alone (the editors' import reads nothing else
  right), Attribute VB_Name first, Option Explicit;
- one #If VBA7 Then ... #Else ... #End If around the Declare statements,
  and each of ZelLib.h's three functions declared once in each branch:
  under its own name as the Alias, Lib "ZelLib.dll", the header's six
  parameters by value in its order and with its names, As Long for its
  32-bit integers and the result; for its pointers LongPtr with PtrSafe
  in the VBA7 branch, Long without PtrSafe in the other;
- every #If closed, every Function and Sub ended, and a #If Win64 branch.

Usage: vb_module.py ZelLib.bas ZelLib.h
"""

import re
import sys

failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL: " + what)


def header_functions(header):
    """{name: [(parameter, is a pointer)]} of the three exports."""
    with open(header) as f:
        text = f.read()
    functions = {}
    for name, parameters in re.findall(r"ZELLIB_API int ZELLIB_CALL (\w+)\(([^)]*)\);", text):
        functions[name] = [(re.findall(r"\w+$", p.strip())[0], "*" in p) for p in parameters.split(",")]
    check(sorted(functions) == ["decrypt", "encrypt", "encryptKeys"],
          "ZelLib.h declares %s" % sorted(functions))
    return functions


def logical_lines(raw):
    """The module's lines with each " _" continuation joined to the next."""
    lines, pending = [], ""
    for line in raw.split("\r\n"):
        if line.endswith(" _"):
            pending += line[:-1]
            continue
        lines.append(pending + line)
        pending = ""
    return lines


def check_file_form(raw):
    check(all(b < 0x80 for b in raw), "non-ASCII bytes")
    text = raw.decode("ascii", "replace")
    check(text.endswith("\r\n") and "\n" not in text.replace("\r\n", ""), "line ends other than CRLF")
    check(text.startswith('Attribute VB_Name = "ZelLib"\r\n'), "Attribute VB_Name is not the first line")
    check(re.search(r"^Option Explicit\r$", text, re.M) is not None, "no Option Explicit")
    return text


def branches(lines):
    """The lines of the VBA7 branch and of the other, around the Declares."""
    starts = [i for i, line in enumerate(lines) if line.strip() == "#If VBA7 Then"]
    check(len(starts) == 1, "%d '#If VBA7 Then' lines, expected 1" % len(starts))
    if len(starts) != 1:
        return [], []
    rest = lines[starts[0] + 1:]
    other = next(i for i, line in enumerate(rest) if line.strip() == "#Else")
    end = next(i for i, line in enumerate(rest) if line.strip() == "#End If")
    return rest[:other], rest[other + 1:end]


DECLARE = re.compile(r'^Public Declare (PtrSafe )?Function (\w+) Lib "([^"]+)" Alias "(\w+)" '
                     r'\((.*)\) As (\w+)$')


def check_branch(lines, functions, vba7):
    where = "the VBA7 branch" if vba7 else "the VB6 branch"
    pointer = "LongPtr" if vba7 else "Long"
    declares = [DECLARE.match(line.strip()) for line in lines if line.strip().startswith("Public Declare")]
    check(all(declares), "%s: a Declare of another form" % where)
    aliases = sorted(m.group(4) for m in declares if m)
    check(aliases == sorted(functions), "%s declares %s" % (where, aliases))
    for m in filter(None, declares):
        ptr_safe, _, lib, alias, parameters, result = m.groups()
        what = "%s, %s" % (where, alias)
        check(bool(ptr_safe) == vba7, "%s: PtrSafe %s" % (what, "missing" if vba7 else "in VB6"))
        check(lib == "ZelLib.dll", "%s: Lib \"%s\"" % (what, lib))
        check(result == "Long", "%s: returns %s" % (what, result))
        expected = ["ByVal %s As %s" % (name, pointer if is_pointer else "Long")
                    for name, is_pointer in functions.get(alias, [])]
        given = [p.strip() for p in parameters.split(",")]
        check(given == expected, "%s: parameters %s, expected %s" % (what, given, expected))
    check(vba7 or not any("LongPtr" in line or "PtrSafe" in line for line in lines),
          "%s uses LongPtr or PtrSafe, which VB6 lacks" % where)


def check_structure(lines):
    depth = 0
    for line in lines:
        word = line.strip().split(" ")[0]
        if word == "#If":
            depth += 1
        elif word == "#End":
            depth -= 1
        check(depth >= 0, "#End If without #If")
    check(depth == 0, "an #If without #End If")
    code = [line.strip() for line in lines if not line.strip().startswith("'")]
    opened = sum(1 for line in code if re.match(r"^(Public |Private )?(Function|Sub) ", line))
    ended = sum(1 for line in code if line in ("End Function", "End Sub"))
    check(opened == ended, "%d functions and subs opened, %d ended" % (opened, ended))
    check("#If Win64 Then" in code, "no #If Win64 branch")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__.rsplit("Usage: ", 1)[1].strip())
    module, header = sys.argv[1:]
    functions = header_functions(header)
    with open(module, "rb") as f:
        raw = f.read()
    lines = logical_lines(check_file_form(raw))
    vba7, vb6 = branches(lines)
    check_branch(vba7, functions, True)
    check_branch(vb6, functions, False)
    check_structure(lines)
    print("ZelLib.bas against ZelLib.h: %s" % ("%d failed" % len(failures) if failures else "all passed"))
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
