#!/usr/bin/env python3
"""Start-up at the first mapped window and at first paint: the login page against an empty Qt Widgets window,
measured alternately in one run.

Usage: measure_startup.py [--runs N] [--platform offscreen|xcb|both] [--tool PATH] [--empty PATH]
KORVANE_BENCH_SMOKE=1 (the "bench-smoke" test): one run, a short settling time; its figures mean nothing.

Each run starts the program in a fresh temporary working directory and preference file and takes the time from
just before the process is started to its first mapped window (the window system's first expose of it: what the
technician sees appear) and to its first painted frame: the tool's login page with its texts (the tool prints
"first window <ns>" and "first paint <ns>" on standard error when KORVANE_REPORT_FIRST_PAINT is set), and the
empty window of bench/startup/empty_window.cpp (always prints both). Both clocks are CLOCK_MONOTONIC. Three
seconds later the
private memory (Private_Clean + Private_Dirty of /proc/<pid>/smaps_rollup) is read. The tool and the empty window
take turns, so both see the same machine load; each figure is the median of the runs, each ratio the median of
the runs' ratios. The resident memory (Rss) is printed too: private memory counts only the pages no
other process maps, so other Qt programs running lower it, while Rss stands for what a quiet machine counts as
private. "xcb" runs under Xvfb (xvfb-run -a env QT_QPA_PLATFORM=xcb); "both" (the default) runs offscreen
and then under Xvfb.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
TIME_GOAL = 1.3
# The goal for now; 1.2x stays the long-term one.
MEMORY_GOAL = 2.0
SMOKE = bool(os.environ.get("KORVANE_BENCH_SMOKE"))
SETTLE_SECONDS = 0.2 if SMOKE else 3.0


def private_mb(pid):
    """Private memory (clean + dirty), its dirty part and the resident memory (Rss), in MB."""
    private = dirty = resident = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
            if line.startswith("Private_Dirty:"):
                dirty += int(line.split()[1])
            if line.startswith("Rss:"):
                resident += int(line.split()[1])
    return private / 1024, dirty / 1024, resident / 1024


def one_run(binary):
    """Milliseconds from start to first paint, private MB (all, dirty) and resident MB three seconds after it, and
    milliseconds from start to the first mapped window."""
    with tempfile.TemporaryDirectory(prefix="korvane-bench-") as work:
        env = dict(os.environ)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        env["KORVANE_PREFERENCES_FILE"] = os.path.join(work, "prefs.json")
        env["KORVANE_REPORT_FIRST_PAINT"] = "1"
        painted = threading.Event()
        stamp = []
        mapped = []

        def read(stream):
            # Reads to the end, so a chatty process never blocks on a full pipe.
            for line in stream:
                if not mapped and line.startswith(b"first window "):
                    mapped.append(int(line.split()[2]))
                if not stamp and line.startswith(b"first paint "):
                    stamp.append(int(line.split()[2]))
                    painted.set()

        started = time.monotonic_ns()
        process = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        reader = threading.Thread(target=read, args=(process.stderr,), daemon=True)
        reader.start()
        try:
            if not painted.wait(30):
                sys.exit(f"{binary}: no first paint within 30 s")
            if not mapped:
                sys.exit(f"{binary}: painted before its window was shown (no \"first window\" line)")
            time.sleep(SETTLE_SECONDS)
            memory = private_mb(process.pid)
        finally:
            process.kill()
            process.wait()
            reader.join()
    return (stamp[0] - started) / 1e6, memory[0], memory[1], memory[2], (mapped[0] - started) / 1e6


def verdict(ratio, goal):
    return "met" if ratio <= goal else f"NOT met, {ratio / goal:.2f}x the goal"


def measure(tool, empty, runs):
    pairs = []
    for i in range(runs):
        # Alternate which goes first, so neither always follows the other's page-cache warm-up.
        if i % 2:
            e = one_run(empty)
            t = one_run(tool)
        else:
            t = one_run(tool)
            e = one_run(empty)
        pairs.append((t, e))
    med = statistics.median
    tool_ms, empty_ms = med(t[0] for t, _ in pairs), med(e[0] for _, e in pairs)
    tool_mb, empty_mb = med(t[1] for t, _ in pairs), med(e[1] for _, e in pairs)
    time_ratio = med(t[0] / e[0] for t, e in pairs)
    memory_ratio = med(t[1] / e[1] for t, e in pairs)
    tool_dirty, empty_dirty = med(t[2] for t, _ in pairs), med(e[2] for _, e in pairs)
    dirty_ratio = med(t[2] / e[2] for t, e in pairs)
    tool_rss, empty_rss = med(t[3] for t, _ in pairs), med(e[3] for _, e in pairs)
    rss_ratio = med(t[3] / e[3] for t, e in pairs)
    tool_mapped, empty_mapped = med(t[4] for t, _ in pairs), med(e[4] for _, e in pairs)
    mapped_ratio = med(t[4] / e[4] for t, e in pairs)
    print(f"platform: {os.environ.get('QT_QPA_PLATFORM', 'offscreen')}, {runs} runs each, alternating")
    print(f"start -> first mapped window: login window {tool_mapped:.1f} ms, empty window {empty_mapped:.1f} ms "
          f"(medians)")
    print(f"  time ratio: {mapped_ratio:.2f}x / goal <= {TIME_GOAL}x ({verdict(mapped_ratio, TIME_GOAL)})")
    print(f"start -> first paint: login page {tool_ms:.1f} ms, empty window {empty_ms:.1f} ms (medians)")
    print(f"  time ratio: {time_ratio:.2f}x / goal <= {TIME_GOAL}x ({verdict(time_ratio, TIME_GOAL)})")
    print(f"private memory {SETTLE_SECONDS:.0f} s after first paint: login page {tool_mb:.1f} MB, "
          f"empty window {empty_mb:.1f} MB (medians)")
    print(f"  memory ratio: {memory_ratio:.2f}x / goal <= {MEMORY_GOAL}x ({verdict(memory_ratio, MEMORY_GOAL)})")
    print(f"  of it private-dirty: login page {tool_dirty:.1f} MB, empty window {empty_dirty:.1f} MB, "
          f"ratio {dirty_ratio:.2f}x")
    # Every page the process maps, shared or not: what a machine running no other Qt program counts as private
    # (less the few system libraries every process shares), whatever else runs now.
    print(f"resident memory (Rss): login page {tool_rss:.1f} MB, empty window {empty_rss:.1f} MB, "
          f"ratio {rss_ratio:.2f}x / goal <= {MEMORY_GOAL}x ({verdict(rss_ratio, MEMORY_GOAL)})")
    sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=1 if SMOKE else 7)
    parser.add_argument("--platform", choices=["offscreen", "xcb", "both"], default="both")
    parser.add_argument("--tool", default=os.path.join(ROOT, "build", "bin", "korvane"))
    parser.add_argument("--empty", default=os.path.join(ROOT, "build", "bin", "korvane_empty_window"))
    args = parser.parse_args()
    if args.platform in ("offscreen", "both"):
        os.environ["QT_QPA_PLATFORM"] = "offscreen"
        measure(args.tool, args.empty, args.runs)
    if args.platform == "both":
        print()
    if args.platform in ("xcb", "both"):
        if os.environ.get("DISPLAY") and args.platform == "xcb":
            os.environ["QT_QPA_PLATFORM"] = "xcb"
            measure(args.tool, args.empty, args.runs)
        else:
            command = ["xvfb-run", "-a", "env", "QT_QPA_PLATFORM=xcb", sys.executable, os.path.abspath(__file__),
                       "--platform", "xcb", "--runs", str(args.runs), "--tool", args.tool, "--empty", args.empty]
            subprocess.run(command, check=True)


if __name__ == "__main__":
    main()
