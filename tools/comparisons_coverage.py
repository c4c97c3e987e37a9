#!/usr/bin/env python3
"""How often comparisons.csv's and effects.csv's intervals hold the true differences and effects.

Runs the experiments guide's example (one pump or two at the peak and the moderate hour, 200
litres) as many small experiments, each a shard of one batch and so with seeds of its own, and a
reference of 4,000 replications a configuration on another seed, whose differences and effects
stand for the true ones. Prints, for 10 and for 30 replications, how often a row's own 95 %
interval held its reference value (by caution), how often all of an experiment's simultaneous
intervals held theirs together, and how often the effects' intervals held theirs.

    tools/comparisons_coverage.py build/fuelsim [WORK_DIR]

About 30,000 replications: a minute on eight cores. The experiments guide quotes its output.
"""
import collections
import csv
import os
import subprocess
import sys
import tempfile

CONFIG = ["pumps", "hour", "capacity", "start", "passrate"]
DESIGN = ["--pumps", "1,2", "--hours", "peak,moderate", "--capacity", "200", "--events", "none"]


def rows(path):
    with open(path, newline="") as f:
        return list(csv.DictReader(f))


def comparison_key(r):
    return tuple(r[c] for c in CONFIG), tuple(r["versus_" + c] for c in CONFIG), r["figure"]


def effect_key(r):
    return r["term"], r["factor"], r["level"], r["by_factor"], r["by_level"], r["figure"]


def batch(exe, out, *options):
    subprocess.run([exe, "batch", *DESIGN, *options, "--out", out], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def share(counter, caution):
    held, all_ = counter[(caution, True)], counter[(caution, True)] + counter[(caution, False)]
    return f"{held / all_:.1%} of {all_}" if all_ else "none"


def main():
    exe = os.path.realpath(sys.argv[1])
    work = sys.argv[2] if len(sys.argv) > 2 else tempfile.mkdtemp(prefix="fuelsim-coverage-")
    os.makedirs(work, exist_ok=True)
    reference = os.path.join(work, "reference")
    batch(exe, reference, "--runs", "4000", "--seed", "777")
    truth = {comparison_key(r): float(r["difference"]) for r in rows(reference + "/comparisons.csv")}
    effects = {effect_key(r): float(r["effect"]) for r in rows(reference + "/effects.csv")}
    for n, shards in ((10, 200), (30, 66)):
        own, together, effect = collections.Counter(), collections.Counter(), collections.Counter()
        for shard in range(1, shards + 1):
            out = os.path.join(work, f"n{n}-{shard}")
            batch(exe, out, "--runs", str(n * shards), "--seed", "5", "--shard", f"{shard}/{shards}")
            missed = collections.Counter()
            for r in rows(out + "/comparisons.csv"):
                value = truth[comparison_key(r)]
                own[(r["caution"], float(r["ci95_low"]) <= value <= float(r["ci95_high"]))] += 1
                low, high = float(r["simultaneous_ci95_low"]), float(r["simultaneous_ci95_high"])
                missed[r["caution"]] += not low <= value <= high
            together["without a caution"] += missed[""] == 0
            together["with a p-value"] += missed[""] + missed["mostly_zero"] == 0
            for r in rows(out + "/effects.csv"):
                value = effects[effect_key(r)]
                effect[(r["caution"], float(r["ci95_low"]) <= value <= float(r["ci95_high"]))] += 1
        print(f"n = {n}, {shards} experiments")
        print(f"  a row's own 95 % interval held: without a caution {share(own, '')}, "
              f"mostly_zero {share(own, 'mostly_zero')}, constant {share(own, 'constant')}")
        print("  all simultaneous intervals held together: " +
              ", ".join(f"rows {k} {v / shards:.1%}" for k, v in together.items()))
        print(f"  an effect's 95 % interval held: without a caution {share(effect, '')}, "
              f"mostly_zero {share(effect, 'mostly_zero')}")


if __name__ == "__main__":
    main()
