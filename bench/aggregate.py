#!/usr/bin/env python3
"""Combines the ROW lines that several benchmark processes printed (bench/timing.h, Row)
into markdown tables: per figure the median over the processes and, in brackets, the
range; "rounds" and "discarded" are summed into one "discarded" column.

  aggregate.py TABLE [FILE...]   (standard input when no file is named)
"""
import statistics
import sys


def parse(lines, table):
    rows = {}  # label tuple -> {"labels": [...], "figures": {key: [values]}, "decimals": {}}
    order = []
    columns = []
    for line in lines:
        fields = line.rstrip("\n").split("\t")
        if len(fields) < 2 or fields[0] != "ROW" or fields[1] != table:
            continue
        labels, figures = [], []
        for field in fields[2:]:
            if "=" in field and ("~" not in field or field.index("=") < field.index("~")):
                key, value = field.split("=", 1)
                labels.append((key, value))
            else:
                key, value = field.split("~", 1)
                figures.append((key, value))
            if key not in columns:
                columns.append(key)
        ident = tuple(labels)
        if ident not in rows:
            rows[ident] = {"labels": dict(labels), "figures": {}, "decimals": {}}
            order.append(ident)
        row = rows[ident]
        for key, value in figures:
            number = float(value)  # "nan": no round of that process was kept
            row["figures"].setdefault(key, [])
            if number == number:
                row["figures"][key].append(number)
                row["decimals"][key] = len(value.split(".")[1]) if "." in value else 0
    return rows, order, columns


def show(values, decimals):
    fmt = "%%.%df" % decimals
    median = fmt % statistics.median(values)
    if len(values) == 1 or min(values) == max(values):
        return median
    return "%s [%s-%s]" % (median, fmt % min(values), fmt % max(values))


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    table = sys.argv[1]
    lines = []
    if len(sys.argv) > 2:
        for name in sys.argv[2:]:
            with open(name) as f:
                lines += f.readlines()
    else:
        lines = sys.stdin.readlines()
    rows, order, columns = parse(lines, table)
    shown = [c for c in columns if c not in ("rounds", "discarded")]
    counted = "rounds" in columns
    header = shown + (["discarded rounds"] if counted else [])
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for ident in order:
        row = rows[ident]
        cells = []
        for c in shown:
            if c in row["labels"]:
                cells.append(row["labels"][c])
            elif row["figures"].get(c):
                cells.append(show(row["figures"][c], row["decimals"][c]))
            else:
                cells.append("-")
        if counted:
            r = int(sum(row["figures"].get("rounds", [0])))
            d = int(sum(row["figures"].get("discarded", [0])))
            n = len(row["figures"].get("rounds", []))
            unkept = sum(1 for a, b in zip(row["figures"].get("rounds", []),
                                           row["figures"].get("discarded", [])) if a == b)
            cells.append("%d of %d (%d processes%s)" % (
                d, r, n, ", %d with none kept" % unkept if unkept else ""))
        print("| " + " | ".join(cells) + " |")


if __name__ == "__main__":
    main()
