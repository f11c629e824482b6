#!/usr/bin/env python3
"""Writes tests/test_costs.txt from what a build's last CTest runs measured (Testing/Temporary/CTestCostData.txt).

CTest starts the tests with the highest COST first; the root CMakeLists.txt sets each test's COST from that file, so a
fresh build (CI's) has the order that a run on two cores needs: the long device walks start at once instead of ending
the run alone. Run it after a whole suite's run once tests were added or their times changed much:

    scripts/test_costs.py BUILD_DIR            (e.g. build; prints the ten costliest)
"""
import pathlib
import sys

HEADER = """\
# Seconds each test took in a whole run of the suite (scripts/test_costs.py BUILD_DIR writes this file from that
# build's Testing/Temporary/CTestCostData.txt). CTest starts the costliest first; only the order counts.
"""


def read_costs(cost_data: pathlib.Path) -> dict[str, float]:
    costs = {}
    for line in cost_data.read_text().splitlines():
        if line.strip() == "---":
            break  # the failed tests of the last run follow
        parts = line.split()
        if len(parts) == 3:
            costs[parts[0]] = float(parts[2])
    return costs


def main() -> int:
    if len(sys.argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 2
    root = pathlib.Path(__file__).resolve().parent.parent
    cost_data = pathlib.Path(sys.argv[1]) / "Testing" / "Temporary" / "CTestCostData.txt"
    if not cost_data.is_file():
        print(f"{cost_data}: no such file (run the suite in that build first)", file=sys.stderr)
        return 1
    costs = read_costs(cost_data)
    ranked = sorted(costs.items(), key=lambda item: (-item[1], item[0]))
    lines = [f"{name} {seconds:.1f}" for name, seconds in ranked]
    (root / "tests" / "test_costs.txt").write_text(HEADER + "\n".join(lines) + "\n")
    print(f"{len(lines)} tests, {sum(costs.values()):.0f} s in all; the costliest:")
    for line in lines[:10]:
        print("  " + line)
    return 0


if __name__ == "__main__":
    sys.exit(main())
