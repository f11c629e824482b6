#!/usr/bin/env python3
"""Time from process start to the login-size main window shown, and private memory of the idle main window.

Usage: measure_startup.py [path/to/korvane] [runs]
Each run starts the tool in a fresh temporary working directory and preference file (QT_QPA_PLATFORM as set,
offscreen by default). The window is shown right after the log line "initLoginWindow" within the same call;
start-up is over at "Creating language provider instance". Private memory (Private_Clean + Private_Dirty of
/proc/<pid>/smaps_rollup) and the resident size are read after
one idle second. Prints the median of the runs.
"""
import datetime
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
binary = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "korvane")
runs = int(sys.argv[2]) if len(sys.argv) > 2 else 5


def stamp(line):
    return datetime.datetime.fromisoformat(line[1:line.index("]")]).timestamp()


def memory_kb(pid):
    private = rss = 0
    with open(f"/proc/{pid}/smaps_rollup") as f:
        for line in f:
            if line.startswith(("Private_Clean:", "Private_Dirty:")):
                private += int(line.split()[1])
            elif line.startswith("Rss:"):
                rss = int(line.split()[1])
    return private, rss


def one_run():
    with tempfile.TemporaryDirectory(prefix="korvane-bench-") as work:
        env = dict(os.environ)
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        env["KORVANE_PREFERENCES_FILE"] = os.path.join(work, "prefs.json")
        log = os.path.join(work, "log", datetime.date.today().isoformat() + ".log")
        started = time.time()
        process = subprocess.Popen([binary], cwd=work, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            lines = []
            while time.time() - started < 20:
                if os.path.exists(log):
                    with open(log, encoding="utf-8") as f:
                        lines = f.read().splitlines()
                    if any("Creating language provider instance" in l for l in lines):
                        break
                time.sleep(0.002)
            shown = next(stamp(l) for l in lines if l.endswith("] initLoginWindow"))
            ready = next(stamp(l) for l in lines if "Creating language provider instance" in l)
            time.sleep(1.0)
            private, rss = memory_kb(process.pid)
        finally:
            process.kill()
            process.wait()
    return (shown - started) * 1000, (ready - started) * 1000, private / 1024, rss / 1024


results = [one_run() for _ in range(runs)]
print(f"platform: {os.environ.get('QT_QPA_PLATFORM', 'offscreen')}, runs: {runs}")
print(f"start -> login window shown: {statistics.median(r[0] for r in results):.1f} ms (median)")
print(f"start -> start-up complete:  {statistics.median(r[1] for r in results):.1f} ms (median)")
print(f"private memory, idle main window: {statistics.median(r[2] for r in results):.1f} MB (median)")
print(f"resident memory (with shared libraries): {statistics.median(r[3] for r in results):.1f} MB (median)")
