#!/usr/bin/env python3
"""Summarises rounds of tessel_bench's JSON output: for every benchmark and counter, the
median [min-max] over the rounds. For the shared-bottleneck pairings it adds jain_maxmin,
Jain's index of each flow's goodput over its max-min fair share, where a flow's demand
is what it delivers alone on the same line in the same round (flows 5, 6, 7): an older
client whose own window arithmetic keeps it below half the line has that as its share,
and the other flow may have the rest."""
import json
import re
import statistics
import sys

SKIP = {"name", "run_name", "run_type", "repetitions", "repetition_index", "threads", "iterations",
        "real_time", "cpu_time", "time_unit", "family_index", "per_family_instance_index", "aggregate_name"}
# The two kinds in each pairing (fast, original, Reno), as the benchmark defines them.
PAIRS = {0: ("fast", "fast"), 1: ("fast", "original"), 2: ("fast", "reno"), 3: ("original", "original"),
         4: ("reno", "reno")}
ALONE = {5: "fast", 6: "original", 7: "reno"}


def jain(values):
    total = sum(values)
    squares = sum(v * v for v in values)
    return total * total / (len(values) * squares) if squares else 0.0


def maxmin(demands, capacity):
    """Max-min fair shares of the capacity for the demands."""
    shares = [0.0] * len(demands)
    left = capacity
    open_ = list(range(len(demands)))
    while open_:
        equal = left / len(open_)
        small = [i for i in open_ if demands[i] <= equal]
        if not small:
            for i in open_:
                shares[i] = equal
            break
        for i in small:
            shares[i] = demands[i]
            left -= demands[i]
            open_.remove(i)
    return shares


def main(paths):
    table = {}  # name -> counter -> [values]
    order = []
    for path in paths:
        with open(path) as f:
            runs = json.load(f)["benchmarks"]
        alone = {}
        for run in runs:
            m = re.match(r"BM_SharedBottleneck/flows:(\d+)/delay_ms:(\d+)", run["name"])
            if m and int(m.group(1)) in ALONE:
                alone[(ALONE[int(m.group(1))], m.group(2))] = run["mbs0"]
        for run in runs:
            name = run["name"].replace("/iterations:1/real_time", "")
            if name not in table:
                table[name] = {}
                order.append(name)
            counters = {k: v for k, v in run.items() if k not in SKIP and isinstance(v, (int, float))}
            m = re.match(r"BM_SharedBottleneck/flows:(\d+)/delay_ms:(\d+)", run["name"])
            if m and int(m.group(1)) in PAIRS:
                kinds = PAIRS[int(m.group(1))]
                demands = [alone.get((k, m.group(2))) for k in kinds]
                line = alone.get(("fast", m.group(2)))
                if None not in demands and line:
                    shares = maxmin(demands, line)
                    counters["jain_maxmin"] = jain([run["mbs0"] / shares[0], run["mbs1"] / shares[1]])
            for key, value in counters.items():
                table[name].setdefault(key, []).append(value)
    print(f"{len(paths)} rounds; median [min-max]")
    for name in order:
        cells = []
        for key, values in table[name].items():
            cells.append(f"{key} {statistics.median(values):.4g} [{min(values):.4g}-{max(values):.4g}]")
        print(f"{name}: " + ", ".join(cells))


if __name__ == "__main__":
    main(sys.argv[1:])
