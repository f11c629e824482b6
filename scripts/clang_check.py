#!/usr/bin/env python3
"""Compiles sources of a configured build folder with clang 14, syntax only, and fails on any error.

    scripts/clang_check.py BUILD_DIR [--all] [--match TEXT] [--jobs N] [--compiler clang++-14]

The commands come from the folder's compile_commands.json (written by a gcc configuration): each runs with the
compiler replaced, gcc's own options left out and -fsyntax-only in place of the object, so clang parses the same
sources with the same definitions and include paths (unity batches where the folder has them); moc's and rcc's
output is left out. Where gcc's precompiled header is included, clang gets one of its own, made once from the same
header and options. By default the files the fuzz build compiles with clang: the core and the fuzz programs
(--all: every file of the folder; --match: only sources whose path holds TEXT). Needs the core's moc output (the
korvane_core_autogen target; scripts/clang_check.sh sees to that). Prints each file's errors and a closing line;
exits 1 when a file does not compile.
"""
import argparse
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys
import tempfile
import time

# Objects of these folders of the build are what the fuzz build compiles.
DEFAULT_OBJECTS = ("src/CMakeFiles/korvane_core.dir/", "fuzz/CMakeFiles/")
# gcc's options that clang refuses. Warnings are left out (-w): gcc's build reports its own.
GCC_ONLY = {"-fcoroutines"}
PCH_HEADER = "cmake_pch.hxx"


def entry_args(entry):
    if "arguments" in entry:
        return list(entry["arguments"])
    return shlex.split(entry["command"])


def split_command(args):
    """The options of a compile command without compiler, source, object and gcc's precompiled header; the source;
    the precompiled header's file or None."""
    options, source, header = [], None, None
    i = 1
    while i < len(args):
        arg = args[i]
        if arg in ("-o", "-MF", "-MT", "-MQ"):
            i += 2
            continue
        if arg == "-c":
            source = args[i + 1]
            i += 2
            continue
        if arg == "-include" and args[i + 1].endswith(PCH_HEADER):
            header = args[i + 1]
            i += 2
            continue
        if arg in GCC_ONLY or arg in ("-MD", "-MMD"):
            i += 1
            continue
        options.append(arg)
        i += 1
    return options, source, header


def run(command, cwd):
    started = time.monotonic()
    done = subprocess.run(command, cwd=cwd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    return done.returncode, done.stdout, time.monotonic() - started


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("build_dir")
    parser.add_argument("--all", action="store_true", help="every file of the build folder")
    parser.add_argument("--match", default="", help="only sources whose path holds this text")
    parser.add_argument("--jobs", type=int, default=int(os.environ.get("KORVANE_JOBS") or os.cpu_count()))
    parser.add_argument("--compiler", default=os.environ.get("KORVANE_CLANG", "clang++-14"))
    opts = parser.parse_args()

    with open(os.path.join(opts.build_dir, "compile_commands.json"), encoding="utf-8") as f:
        entries = json.load(f)
    jobs = []
    for entry in entries:
        args = entry_args(entry)
        obj = entry.get("output") or args[args.index("-o") + 1]
        if not opts.all and not obj.startswith(DEFAULT_OBJECTS):
            continue
        options, source, header = split_command(args)
        if "c++-header" in options or "_autogen/" in (source or entry["file"]):
            continue  # gcc's own precompiled header; moc's and rcc's output
        if opts.match not in (source or entry["file"]):
            continue
        jobs.append((entry["directory"], options, source or entry["file"], header))
    if not jobs:
        print(f"clang check: no file to compile in {opts.build_dir}/compile_commands.json", file=sys.stderr)
        return 1

    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="korvane-clang-") as tmp:
        # One precompiled header per header and set of options, made before the files that include it.
        pchs = {}
        for directory, options, _, header in jobs:
            key = (header, tuple(options))
            if header is None or key in pchs:
                continue
            pch = os.path.join(tmp, f"{len(pchs)}.pch")
            code, out, _ = run([opts.compiler, *options, "-w", "-x", "c++-header", header, "-o", pch], directory)
            if code != 0:
                print(f"clang check: the precompiled header {header} does not compile:\n{out}", file=sys.stderr)
                return 1
            pchs[key] = pch

        def check(job):
            directory, options, source, header = job
            pch = ["-include-pch", pchs[(header, tuple(options))]] if header else []
            return source, run([opts.compiler, *options, *pch, "-w", "-fsyntax-only", source], directory)

        failed = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, opts.jobs)) as pool:
            for source, (code, out, _) in pool.map(check, jobs):
                if code != 0:
                    failed.append(source)
                    print(f"clang check: {source} does not compile:\n{out}", file=sys.stderr, flush=True)
    seconds = time.monotonic() - started
    version = subprocess.run([opts.compiler, "--version"], stdout=subprocess.PIPE, text=True).stdout.split("\n")[0]
    scope = "every file" if opts.all else "the core and the fuzz programs"
    print(f"clang check ({version}, syntax only, {scope}): {len(jobs) - len(failed)} of {len(jobs)} files compile "
          f"in {seconds:.0f} s")
    for source in failed:
        print(f"  failed: {source}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
