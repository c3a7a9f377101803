#!/usr/bin/env python3
"""Writes the self-test kit's case list from the build's own registration
of its tests, so that the kit runs exactly the Windows programs the build
registers, however many are added: every test whose command is a program of
this build run under the cross-compiling emulator becomes one line of
selftest-cases.txt, with its arguments, environment, time limit and
properties. GoogleTest programs (those the build lists as linking
GoogleTest) are marked, and the runner runs each of their tests as a case
of its own. Everything else (shell scripts that drive Wine from Linux) stays
with CTest; the names the kit takes over are written as a CTest exclusion
pattern.

A test that names a file of the build machine (an argument that is an
absolute Unix path) stays with CTest too: the kit does not carry it.
A test whose environment sets a Unix locale (LC_ALL, LANG) stays with CTest:
Wine takes the process's ANSI code page from it, and on Windows the code
page is a setting of the system that no case can change; the runner's cases
run in the machine's own code page.

Labels that the runner reads: "sehop" (start the case with the SEHOP
mitigation attribute), "report" (reports, never fails), "real-windows"
(only real Windows can show what it checks) and "real-windows=SUITE.TEST"
(the same for one test of a GoogleTest program).

Usage: case_list.py CTEST EMULATOR BIN_DIR GTEST_PROGRAMS CASES_OUT EXCLUDE_OUT
"""

import json
import os
import re
import subprocess
import sys


def main():
    if len(sys.argv) != 7:
        sys.exit(__doc__.rsplit("Usage: ", 1)[1].strip())
    ctest, emulator, bin_dir, gtest_list, cases_out, exclude_out = sys.argv[1:]
    shown = subprocess.run([ctest, "--show-only=json-v1"], cwd=os.path.dirname(bin_dir),
                           check=True, capture_output=True, text=True).stdout
    with open(gtest_list) as f:
        gtest_programs = set(line.strip() for line in f if line.strip())
    lines = ["# ZelLib self-test cases, written by the build from its test registration:",
             "# name, seconds allowed, flags, environment, program, arguments (tab-separated)"]
    taken = []
    for test in json.loads(shown)["tests"]:
        command = test.get("command", [])
        if len(command) < 2 or os.path.realpath(command[0]) != os.path.realpath(emulator):
            continue
        program = command[1]
        if not program.endswith(".exe") or \
                os.path.realpath(os.path.dirname(program)) != os.path.realpath(bin_dir):
            continue
        props = {p["name"]: p["value"] for p in test.get("properties", [])}
        name = os.path.basename(program)
        flags = []
        if name in gtest_programs:
            flags.append("gtest")
        if props.get("RUN_SERIAL"):
            flags.append("serial")
        if "SKIP_RETURN_CODE" in props:
            flags.append("skip=%d" % int(props["SKIP_RETURN_CODE"]))
        flags += props.get("LABELS", [])
        env = props.get("ENVIRONMENT", [])
        if any(v.split("=", 1)[0] in ("LC_ALL", "LANG") for v in env):
            continue
        if any(a.startswith("/") for a in command[2:]):
            continue
        fields = [test["name"], "%g" % float(props.get("TIMEOUT", 120)),
                  ",".join(flags) or "-", ";".join(env) or "-", name] + command[2:]
        if any("\t" in f or "\n" in f for f in fields):
            sys.exit("case_list.py: a tab or line break in test %s" % test["name"])
        lines.append("\t".join(fields))
        taken.append(test["name"])
    with open(cases_out + ".new", "w") as f:
        f.write("\n".join(lines) + "\n")
    os.replace(cases_out + ".new", cases_out)
    with open(exclude_out, "w") as f:
        f.write("^(" + "|".join(re.escape(n) for n in taken) + ")$\n" if taken else "^$\n")


if __name__ == "__main__":
    main()
