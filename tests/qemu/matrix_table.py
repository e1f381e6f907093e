#!/usr/bin/env python3
"""The boot matrix: machine configurations that together pair every value of
every dimension with every value of every other dimension at least once.

    matrix_table.py generate        print a covering table (deterministic)
    matrix_table.py check TABLE     fail, naming the pairs, unless TABLE covers
                                    every pair; also checks that each row's
                                    values are known and no row repeats

The table (matrix.tsv) has one boot per line: machine, CPU model, route,
memory, processors, framebuffer, separated by blanks; '#' starts a comment.

A guest of ONCE_MEMORY makes QEMU's resident size grow to the guest's, so it
boots exactly once and is left out of the pairs; every other value is paired.
"""
import itertools
import random
import sys

DIMENSIONS = [
    ("machine", ["pc", "q35"]),
    ("cpu", ["qemu64", "Haswell", "EPYC", "Skylake-Server", "max", "max,nx=off"]),
    ("route", ["initvorn", "limine", "chain"]),
    ("memory", ["64M", "256M", "4G", "9G"]),
    ("smp", ["1", "2", "4", "12"]),
    ("framebuffer", ["fb", "nofb"]),
]
ONCE_MEMORY = "9G"
# The boot of ONCE_MEMORY: the memory map above 8 GiB as the boot manager
# reports it (the initvorn route's is checked by qemu.large_memory).
ONCE_ROW = ("q35", "EPYC", "limine", ONCE_MEMORY, "4", "fb")
SHUFFLES = 50


def paired_values():
    return [[v for v in values if v != ONCE_MEMORY] for _, values in DIMENSIONS]


def pairs_of(row):
    return {(i, row[i], j, row[j]) for i, j in itertools.combinations(range(len(row)), 2)}


def all_pairs():
    values = paired_values()
    return {(i, a, j, b)
            for i, j in itertools.combinations(range(len(values)), 2)
            for a in values[i] for b in values[j]}


# Cheaper boots first when two candidates cover as many new pairs: fewer
# processors, less memory, a framebuffer-less guest.
def cost(row):
    values = paired_values()
    return tuple(values[k].index(row[k]) for k in (4, 3, 2, 0, 5, 1))


def greedy(candidates):
    missing = all_pairs()
    rows = []
    while missing:
        best = max(candidates, key=lambda r: len(pairs_of(r) & missing))
        rows.append(best)
        missing -= pairs_of(best)
    return rows


# Greedy covering over the candidates in cost order, then in a few seeded
# shuffles of it; the smallest table wins, and no table can be smaller than
# the two largest dimensions' product.
def generate():
    sizes = sorted(len(values) for values in paired_values())
    bound = sizes[-1] * sizes[-2]
    candidates = sorted(itertools.product(*paired_values()), key=cost)
    best = None
    for seed in range(SHUFFLES):
        if seed > 0:
            random.Random(seed).shuffle(candidates)
        rows = greedy(candidates)
        if best is None or len(rows) < len(best):
            best = rows
        if len(best) == bound:
            break
    return best + [ONCE_ROW]


def read_table(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.split("#", 1)[0].split()
            if line:
                rows.append((number, tuple(line)))
    return rows


def check(path):
    problems = []
    rows = read_table(path)
    seen = set()
    for number, row in rows:
        if len(row) != len(DIMENSIONS):
            problems.append(f"line {number}: {len(row)} fields, want {len(DIMENSIONS)}")
            continue
        for (name, values), v in zip(DIMENSIONS, row):
            if v not in values:
                problems.append(f"line {number}: unknown {name} '{v}'")
        if row in seen:
            problems.append(f"line {number}: repeats an earlier row")
        seen.add(row)
    good = [row for _, row in rows if len(row) == len(DIMENSIONS)]
    once = [row for row in good if row[3] == ONCE_MEMORY]
    if len(once) != 1:
        problems.append(f"{len(once)} boots of {ONCE_MEMORY}, want exactly one")
    covered = set()
    for row in good:
        if row[3] != ONCE_MEMORY:
            covered |= pairs_of(row)
    for i, a, j, b in sorted(all_pairs() - covered):
        problems.append(f"no boot with {DIMENSIONS[i][0]}={a} and {DIMENSIONS[j][0]}={b}")
    for p in problems:
        print(f"{path}: {p}", file=sys.stderr)
    if not problems:
        print(f"{len(good)} boots cover all {len(all_pairs())} pairs")
    return 1 if problems else 0


def main(argv):
    if len(argv) == 2 and argv[1] == "generate":
        print("# " + " ".join(name for name, _ in DIMENSIONS))
        for row in generate():
            print(" ".join(row))
        return 0
    if len(argv) == 3 and argv[1] == "check":
        return check(argv[2])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
