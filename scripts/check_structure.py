#!/usr/bin/env python3
"""Checks rules of the tree's shape that the compiler does not enforce.

Each check reads the sources and returns its findings ("path:line: what"); the script prints every check with
its findings and fails when any check has one. A new rule is one more function added to CHECKS.

Usage: scripts/check_structure.py [root]   (root defaults to the repository holding this script)
"""
import re
import sys
from pathlib import Path

SOURCE_SUFFIXES = (".h", ".cpp")


def source_files(root, folder):
    base = root / folder
    if not base.is_dir():
        return []
    return sorted(p for p in base.rglob("*") if p.is_file() and p.suffix in SOURCE_SUFFIXES)


def code_lines(path):
    """(number, text) of each line with its comments blanked out; string and character literals stay."""
    in_block = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
        out = []
        quote = None
        i = 0
        while i < len(line):
            ch = line[i]
            if in_block:
                if line.startswith("*/", i):
                    in_block = False
                    i += 2
                else:
                    i += 1
                continue
            if quote:
                out.append(ch)
                if ch == "\\" and i + 1 < len(line):
                    out.append(line[i + 1])
                    i += 2
                    continue
                if ch == quote:
                    quote = None
            elif line.startswith("//", i):
                break
            elif line.startswith("/*", i):
                in_block = True
                i += 2
                continue
            else:
                out.append(ch)
                if ch in "\"'":
                    quote = ch
            i += 1
        yield number, "".join(out)


# --- colour literals -------------------------------------------------------------------------------------------

COLOUR_PATTERNS = [
    # "#RRGGBB" or "#AARRGGBB" in a string (style sheets, rich text, QColor("#…")).
    (re.compile(r"#(?:[0-9A-Fa-f]{8}|[0-9A-Fa-f]{6})\b"), "hex colour"),
    # QColor(31, 35, 41), QColor(0x1F, …), QColor{…} and named ones: const QColor kGrey(0x86, …).
    (re.compile(r"\bQColor\s*(?:\w+\s*)?[({]\s*(?:0[xX][0-9A-Fa-f]+|\d+)\s*[,)}]"), "QColor from numbers"),
    (re.compile(r"\b(?:QColor::fromRgba?|QColor::fromRgbF|qRgba?)\s*\(\s*(?:0[xX]|\d)"), "rgb value"),
    # Three hexadecimal bytes in a row: a colour however it is declared (const QColor a = …, deep(0x3A, 0x43, 0x50)).
    (re.compile(r"[({]\s*0[xX][0-9A-Fa-f]{1,2}\s*,\s*0[xX][0-9A-Fa-f]{1,2}\s*,\s*0[xX][0-9A-Fa-f]{1,2}\s*[,)}]"),
     "rgb triple"),
    # rgb(…) / rgba(…) in a style sheet.
    (re.compile(r"\brgba?\s*\("), "style sheet rgb()"),
]


def check_colour_literals(root):
    """No colour literal in src/ui outside src/ui/kit/: colours come from kit_palette by role."""
    findings = []
    for path in source_files(root, "src/ui"):
        relative = path.relative_to(root).as_posix()
        if relative.startswith("src/ui/kit/"):
            continue
        for number, line in code_lines(path):
            for pattern, kind in COLOUR_PATTERNS:
                match = pattern.search(line)
                if match:
                    findings.append(f"{relative}:{number}: {kind} {match.group(0)!r}: name it in kit_palette")
                    break
    return findings


# --- services that make themselves --------------------------------------------------------------------------------

# The head of a definition of instance(): "T& T::instance() {" or, in a class, "static T& instance() {".
INSTANCE_HEAD = re.compile(r"\binstance\s*\(\s*\)\s*(?:const\s*)?(?:noexcept\s*)?\{")
# What makes an object: a function-local static, new, make_unique or make_shared.
CONSTRUCTS = [
    (re.compile(r"\bstatic\b"), "function-local static"),
    (re.compile(r"\bnew\b"), "new"),
    (re.compile(r"\b(?:std::)?make_unique\b"), "make_unique"),
    (re.compile(r"\b(?:std::)?make_shared\b"), "make_shared"),
]


def string_blanked(line):
    """The line with the insides of its string and character literals blanked (braces in texts do not count)."""
    return re.sub(r'"(?:\\.|[^"\\])*"|\'(?:\\.|[^\'\\])*\'', '""', line)


def check_instance_constructs(root):
    """No instance() that constructs: the start-up owner (src/core/startup) makes and frees every service."""
    findings = []
    for folder in ("src", "tests", "tools", "bench"):
        for path in source_files(root, folder):
            relative = path.relative_to(root).as_posix()
            lines = [(number, string_blanked(text)) for number, text in code_lines(path)]
            for index, (number, text) in enumerate(lines):
                head = INSTANCE_HEAD.search(text)
                if not head:
                    continue
                # The body: from the head's brace to the brace that closes it.
                depth = 0
                body = []
                for body_number, body_text in lines[index:]:
                    start = head.end() - 1 if body_number == number else 0
                    for i, ch in enumerate(body_text[start:], start):
                        if ch == "{":
                            depth += 1
                        elif ch == "}":
                            depth -= 1
                            if depth == 0:
                                body.append((body_number, body_text[start:i + 1]))
                                break
                    else:
                        body.append((body_number, body_text[start:]))
                        continue
                    break
                for body_number, body_text in body:
                    for pattern, kind in CONSTRUCTS:
                        if pattern.search(body_text):
                            findings.append(f"{relative}:{body_number}: instance() makes its object ({kind}): "
                                            "let the start-up owner make it (initInstance)")
                            break
    return findings


CHECKS = [
    ("no colour literal in src/ui outside src/ui/kit/", check_colour_literals),
    ("no instance() that constructs", check_instance_constructs),
]


def main(argv):
    root = Path(argv[1]).resolve() if len(argv) > 1 else Path(__file__).resolve().parent.parent
    failed = 0
    for title, check in CHECKS:
        findings = check(root)
        print(f"check: {title}: {'ok' if not findings else f'{len(findings)} found'}")
        for finding in findings:
            print(f"  {finding}")
        failed += bool(findings)
    print(f"structure: {len(CHECKS) - failed} of {len(CHECKS)} checks hold")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
