#!/usr/bin/env python3
"""Sums the step times of a build from its .ninja_log, by group (objects, links, moc/autogen, ...).

    scripts/build_steps.py BUILD_DIR [--baseline OTHER_BUILD_DIR] [--goal 0.6]

BUILD_DIR (and the baseline) may also be a .ninja_log file itself, e.g. the one scripts/ci_time.sh keeps.

With a baseline it also prints "figure / goal" for the total: this build's sum against GOAL times the
baseline's sum, and the ratio of the two sums. Measure both from clean builds without a compiler cache
(CCACHE_DISABLE=1) run side by side with the same -j, or the figures say nothing.
"""
import argparse
import os
import sys


def read_steps(build_dir):
    """One entry per step: ninja logs a step of several outputs once per output, and a step run again later
    replaces the earlier one."""
    path = build_dir if os.path.isfile(build_dir) else os.path.join(build_dir, ".ninja_log")
    if not os.path.isfile(path):
        sys.exit(f"{path}: no such file (build the folder first)")
    latest = {}
    with open(path, encoding="utf-8", errors="replace") as log:
        header = log.readline()
        if not header.startswith("# ninja log"):
            sys.exit(f"{path}: not a ninja log")
        for line in log:
            parts = line.rstrip("\n").split("\t")
            if len(parts) < 5:
                continue
            start, end, _mtime, output, command_hash = parts[:5]
            latest[output] = (int(start), int(end), command_hash)
    steps = {}
    for output, (start, end, command_hash) in latest.items():
        steps.setdefault((start, end, command_hash), []).append(output)
    return [(end - start, outputs) for (start, end, _), outputs in steps.items()]


GROUPS = [
    "source objects",
    "test objects",
    "tool, bench and test-support objects",
    "moc/autogen",
    "precompiled headers",
    "links",
    "other",
]


def group_of(outputs):
    names = " ".join(outputs)
    if "_autogen" in names or "/qrc_" in names or names.endswith("timestamp"):
        return "moc/autogen"
    if any(o.endswith((".gch", ".pch")) for o in outputs):
        return "precompiled headers"
    first = outputs[0]
    if first.endswith(".o"):
        if first.startswith("src/CMakeFiles/korvane_core") or first.startswith("src/CMakeFiles/korvane_ui"):
            return "source objects"
        if first.startswith("tests/") and "korvane_test_support" not in first:
            return "test objects"
        return "tool, bench and test-support objects"
    if first.startswith("bin/") or first.endswith((".a", ".so")) or ".so." in first:
        return "links"
    return "other"


def summarize(build_dir):
    sums = {g: [0, 0] for g in GROUPS}
    for millis, outputs in read_steps(build_dir):
        entry = sums[group_of(outputs)]
        entry[0] += millis
        entry[1] += 1
    return sums


def print_summary(title, sums):
    total = sum(s for s, _ in sums.values())
    count = sum(n for _, n in sums.values())
    print(f"{title}: {count} steps, {total / 1000:,.0f} step-seconds")
    for group in GROUPS:
        seconds, n = sums[group]
        if n:
            print(f"  {group:<38} {n:5d} steps {seconds / 1000:9,.0f} s")
    return total


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("build_dir")
    parser.add_argument("--baseline", help="build folder of the build to compare with")
    parser.add_argument("--goal", type=float, default=0.6, help="goal as a share of the baseline (default 0.6)")
    args = parser.parse_args()

    total = print_summary(args.build_dir, summarize(args.build_dir))
    if args.baseline:
        base = print_summary(f"baseline {args.baseline}", summarize(args.baseline))
        goal = base * args.goal
        print(f"step time {total / 1000:,.0f} s / goal {goal / 1000:,.0f} s "
              f"(ratio {total / base:.2f} to the baseline, goal {args.goal:.2f})")
        return 0 if total <= goal else 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
