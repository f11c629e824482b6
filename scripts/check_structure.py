#!/usr/bin/env python3
"""Checks rules of the tree's shape that the compiler does not enforce.

Each check reads the sources and returns its findings ("path:line: what"), or its findings and lines to show in
any case (the folder graph); the script prints every check with them and fails when any check has a finding.
A new rule is one more function added to CHECKS.

Usage: scripts/check_structure.py [root]   (root defaults to the repository holding this script)
"""
import bisect
import functools
import re
import sys
from collections import deque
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


# --- dependencies between the folders of src/core --------------------------------------------------------------

CORE_INCLUDE = re.compile(r'^\s*#\s*include\s*"core/([^/"]+)/')


def core_includes(root):
    """(folder, included folder, "path:line") for every include of another folder of src/core."""
    for path in source_files(root, "src/core"):
        relative = path.relative_to(root)
        if len(relative.parts) < 4:  # a file directly in src/core belongs to no folder
            continue
        folder = relative.parts[2]
        for number, line in code_lines(path):
            match = CORE_INCLUDE.match(line)
            if match and match.group(1) != folder:
                yield folder, match.group(1), f"{relative.as_posix()}:{number}"


def core_folder_graph(root):
    """{folder: {included folder: first "path:line" that includes it}}."""
    graph = {}
    for folder, target, where in core_includes(root):
        graph.setdefault(folder, {}).setdefault(target, where)
        graph.setdefault(target, {})
    return graph


def find_cycles(graph):
    """Per group of folders that all reach each other: one cycle through them (a list of folders, the first
    repeated at the end) and the group's folders."""
    index, low, stack, on_stack, groups = {}, {}, [], set(), []

    def connect(node):
        index[node] = low[node] = len(index)
        stack.append(node)
        on_stack.add(node)
        for target in sorted(graph[node]):
            if target not in index:
                connect(target)
                low[node] = min(low[node], low[target])
            elif target in on_stack:
                low[node] = min(low[node], index[target])
        if low[node] == index[node]:
            group = set()
            while True:
                member = stack.pop()
                on_stack.discard(member)
                group.add(member)
                if member == node:
                    break
            if len(group) > 1:
                groups.append(group)

    for node in sorted(graph):
        if node not in index:
            connect(node)

    cycles = []
    for group in groups:
        start = min(group)
        # The shortest way from start back to itself inside the group (breadth first).
        previous = {}
        queue = deque([start])
        while queue:
            node = queue.popleft()
            if start in graph[node]:
                path = [node]
                while path[-1] != start:
                    path.append(previous[path[-1]])
                cycles.append((list(reversed(path)) + [start], sorted(group)))
                break
            for target in sorted(graph[node]):
                if target in group and target != start and target not in previous:
                    previous[target] = node
                    queue.append(target)
    return cycles


def check_core_folder_cycles(root):
    """No include cycle between the folders of src/core; prints the folder graph."""
    graph = core_folder_graph(root)
    edges = [f"{folder} -> {', '.join(sorted(graph[folder]))}" for folder in sorted(graph) if graph[folder]]
    findings = []
    for cycle, group in find_cycles(graph):
        steps = [f"{a} -> {b} ({graph[a][b]})" for a, b in zip(cycle, cycle[1:])]
        findings.append(f"include cycle {' -> '.join(cycle)}: " + "; ".join(steps))
        if len(group) > len(cycle) - 1:
            findings[-1] += f"; every one of {', '.join(group)} reaches every other"
    return findings, edges


LINK_MAY_INCLUDE = {"app", "util"}


def check_link_dependencies(root):
    """core/link includes only core/app and core/util besides itself."""
    return [f"{where}: includes core/{target}/: core/link depends only on {' and '.join(sorted(LINK_MAY_INCLUDE))}"
            for folder, target, where in core_includes(root)
            if folder == "link" and target not in LINK_MAY_INCLUDE]


# --- what the kit may take from the core ---------------------------------------------------------------------
# Kit controls take texts already translated, values and callbacks: no service, root or provider. From the core the
# kit includes only plain helpers and values, the interface it implements, and the per-window toast stack its toast
# layer draws.

KIT_MAY_INCLUDE_FOLDERS = ("core/util/",)
KIT_MAY_INCLUDE_FILES = {
    "core/app/toast_data.h",  # a toast's values
    "core/app/toast_notification_manager.h",  # the window's toast stack, owned and drawn by the toast layer
    "core/app/file_pickers.h",  # the file-picker interface the kit implements
}
ANY_CORE_INCLUDE = re.compile(r'^\s*#\s*include\s*"(core/[^"]+)"')


def kit_may_include(header):
    return header in KIT_MAY_INCLUDE_FILES or header.startswith(KIT_MAY_INCLUDE_FOLDERS)


def check_kit_core_includes(root):
    """No file in src/ui/kit includes a core header other than core/util/ and the listed value and interface
    headers."""
    findings = []
    for path in source_files(root, "src/ui/kit"):
        relative = path.relative_to(root).as_posix()
        for number, line in code_lines(path):
            match = ANY_CORE_INCLUDE.match(line)
            if match and not kit_may_include(match.group(1)):
                findings.append(f"{relative}:{number}: includes {match.group(1)}: kit controls take texts, values and "
                                "callbacks from their caller")
    return findings


# --- tasks -----------------------------------------------------------------------------------------------------
# A statement that is nothing but a call of a function returning QCoro::Task starts a task and drops it. Which
# calls return a task is read from src's declarations; a receiver's type from the declarations in the file and its
# header. A name that only Qt or a non-task function might also carry counts only where the receiver is known.

LITERAL_OR_COMMENT = re.compile(r'//[^\n]*|/\*.*?\*/|\bR"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                                re.DOTALL)


@functools.lru_cache(maxsize=None)
def blanked_source(path):
    """The file's text with comments and the insides of string and character literals blanked; every character
    keeps its offset, so offsets still give line numbers."""
    def blank(match):
        token = match.group(0)
        inside = re.sub(r"[^\n]", " ", token)
        return inside if token.startswith("/") else token[0] + inside[1:-1] + token[-1]
    return LITERAL_OR_COMMENT.sub(blank, path.read_text(encoding="utf-8"))


def closing(text, start, opening, closer):
    """Index of the bracket that closes the one at text[start]."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == opening:
            depth += 1
        elif text[i] == closer:
            depth -= 1
            if depth == 0:
                return i
    return len(text)


TASK_TYPE = re.compile(r"\bQCoro::Task\s*<")
NAME_AFTER_TYPE = re.compile(r"\s*[\*&]?\s*((?:\w+::)*~?\w+)\s*\(")
CLASS_HEAD = re.compile(r"\b(?:class|struct)\s+(\w+)(?:\s+final)?\s*(?::[^;{]*)?\{")
# "Type name(", "static Type Class::name(" at the start of a line: a function's declaration.
DECLARATION_LINE = re.compile(r"^\s*(?:(?:static|virtual|inline|explicit|constexpr|friend)\s+)*"
                              r"([A-Za-z_][\w:<>,\s\*&]*?)[\s\*&]+((?:\w+::)*\w+)\s*\(", re.MULTILINE)
NOT_A_TYPE = {"return", "co_return", "co_await", "co_yield", "else", "new", "delete", "throw", "case", "goto"}
# Members of Qt's classes that src also names: a call of one on a receiver of unknown type may be Qt's.
QT_MEMBER_NAMES = {"abort", "accept", "clear", "close", "confirm", "connect", "connectToHost", "disconnect",
                   "discoverServices", "done", "exec", "hide", "init", "initialize", "invokeMethod", "open", "read",
                   "refresh", "reject", "reset", "show", "start", "stop", "update", "wait", "write"}


def task_names(text):
    """The names (as written, maybe qualified) of the functions a text declares to return a task."""
    for match in TASK_TYPE.finditer(text):
        name = NAME_AFTER_TYPE.match(text, closing(text, match.end() - 1, "<", ">") + 1)
        if name:
            yield name.group(1)


def task_functions(root):
    """What src declares: ("Class::name" of each member returning a task, names of free functions returning one,
    names that src declares as tasks only)."""
    qualified, free, bare, other = set(), set(), set(), set()
    for path in source_files(root, "src"):
        text = blanked_source(path)
        for head in CLASS_HEAD.finditer(text):
            body = text[head.end():closing(text, head.end() - 1, "{", "}")]
            qualified.update(f"{head.group(1)}::{name}" for name in task_names(body) if "::" not in name)
        for name in task_names(text):
            parts = name.split("::")
            bare.add(parts[-1])
            if len(parts) > 1:
                qualified.add("::".join(parts[-2:]))
            elif path.suffix == ".cpp":
                free.add(name)
        for declared in DECLARATION_LINE.finditer(text):
            if "Task" not in declared.group(1) and declared.group(1).split()[0] not in NOT_A_TYPE:
                other.add(declared.group(2).split("::")[-1])
    return qualified, free, bare - other - QT_MEMBER_NAMES


def variable_types(text, offset=None):
    """name -> [(offset, type)] of the variables, members and lambda captures a text declares (as far as these
    patterns see), in the order they appear; offset replaces the offsets (a header's members count everywhere)."""
    found = []
    for match in re.finditer(r"\b(?:QPointer|std::shared_ptr|std::unique_ptr)\s*<\s*(\w+)\s*>\s*(\w+)\s*[;=({,)]", text):
        found.append((match.start(), match.group(2), match.group(1)))
    for match in re.finditer(r"\b([A-Z]\w*)\s*[\*&]?\s*[\*&]?\s+(\w+)\s*[;=({,)]", text):
        found.append((match.start(), match.group(2), match.group(1)))
    for match in re.finditer(r"\b\w+\s*[\*&]?\s+(\w+)\s*=\s*(?:\*\s*)?([A-Z]\w*)::instance\(\)", text):
        found.append((match.start(), match.group(1), match.group(2)))
    found.sort()
    types = {}
    for position, name, kind in found:
        types.setdefault(name, []).append((position if offset is None else offset, kind))
    # [state = m_state]: the capture has the member's type.
    for match in re.finditer(r"[\[,]\s*(\w+)\s*=\s*(?:this->)?(\w+)\s*[\],]", text):
        known = [kind for position, kind in types.get(match.group(2), []) if position < match.start()]
        if known:
            types.setdefault(match.group(1), []).append((match.start(), known[-1]))
            types[match.group(1)].sort()
    return types


CONTROL_HEAD = re.compile(r"^(?:else\b|(?:if|for|while|switch)\s*(?=\())")
CALLEE = re.compile(r"^((?:[A-Za-z_]\w*(?:\s*\([^()]*\))?\s*(?:\.|->|::)\s*)*)([A-Za-z_]\w*)\s*\(")
RECEIVER = re.compile(r"^(?:this->)?(\w+)(\([^()]*\))?(::instance\(\)\.|::|\.|->)$")
# A line that starts a function's definition ("Type Class::name(", "Class::Class(", "Type name("): the class whose
# member the lines below are.
DEFINITION = re.compile(r"^(?:[A-Za-z_][\w:<>,\s\*&]*?[\s\*&])?(?:(\w+)::)?(~?\w+)\s*\(", re.MULTILINE)


def without_control_head(statement):
    """The statement without a leading `else` or `if (…)`, `for (…)`, `while (…)`."""
    while head := CONTROL_HEAD.match(statement):
        i = head.end()
        if statement.startswith("(", i):
            i = closing(statement, i, "(", ")") + 1
        statement = statement[i:].lstrip()
    return statement


def dropped_task_calls(path, tasks):
    """(line, call) of each statement in the file that calls a task-returning function and drops its task."""
    qualified, free, unambiguous = tasks
    text = blanked_source(path)
    header = path.with_suffix(".h")
    types = variable_types(blanked_source(header), offset=-1) if header.is_file() else {}
    for name, entries in variable_types(text).items():
        types[name] = types.get(name, []) + entries
    definitions = [(m.start(), m.group(1)) for m in DEFINITION.finditer(text)]
    starts = [position for position, _ in definitions]
    local_free = {m.group(2) for m in DEFINITION.finditer(text) if not m.group(1)} & free

    def type_of(variable, offset):
        kinds = [kind for position, kind in types.get(variable, []) if position < offset]
        return kinds[-1] if kinds else None

    def is_task(chain, name, offset):
        if chain in ("", "this->"):
            index = bisect.bisect_right(starts, offset) - 1
            owner = definitions[index][1] if index >= 0 else None
            return name in local_free or f"{owner}::{name}" in qualified
        receiver = RECEIVER.match(chain)
        if not receiver:
            return name in unambiguous
        kind, arguments, access = receiver.groups()
        if access in ("::", "::instance()."):
            return f"{kind}::{name}" in qualified
        if arguments is not None and access == ".":
            return f"{kind}::{name}" in qualified  # a temporary: Type(…).name(…)
        known = type_of(kind, offset)
        return f"{known}::{name}" in qualified if known else name in unambiguous

    found = []
    start = 0
    for end in re.finditer(r"[;{}]", text):
        raw = text[start:end.start()]
        statement_start = start + len(raw) - len(raw.lstrip())
        start = end.end()
        statement = without_control_head(" ".join(raw.split()))
        # A continuation set with then() makes one more task, and that one is dropped.
        if end.group(0) == "{" and ").then(" in statement:
            statement = statement[:statement.index(").then(") + 1]
        elif end.group(0) != ";":
            continue
        call = CALLEE.match(statement)
        # The whole statement must be the call: "a = f();" or "f() + 1;" keep the task.
        if not call or not statement.endswith(")"):
            continue
        chain = re.sub(r"\s+", "", call.group(1))
        if is_task(chain, call.group(2), statement_start):
            found.append((text.count("\n", 0, statement_start) + 1, chain + call.group(2) + "(…)"))
    return found


def check_dropped_tasks(root):
    """No task is started and dropped in src: one nobody awaits goes to detachTask (core/app/detached_task.h), which
    binds it to a context and logs what escapes it. QCoro::connect drops the task it makes, so src does not use it."""
    tasks = task_functions(root)
    findings = []
    for path in source_files(root, "src"):
        relative = path.relative_to(root).as_posix()
        if relative.startswith("src/core/app/detached_task."):
            continue
        for number, line in code_lines(path):
            if re.search(r"\bQCoro::connect\s*\(", line):
                findings.append(f"{relative}:{number}: QCoro::connect drops its task: await it or use detachTask")
        for number, call in dropped_task_calls(path, tasks):
            findings.append(f"{relative}:{number}: {call} starts a task and drops it: await it or use detachTask")
    return findings


def check_bare_wait_for(root):
    """Tests and benchmarks wait on tasks through testsupport::await, whose time-out fails one test at a hang."""
    findings = []
    for folder in ("tests", "bench"):
        for path in source_files(root, folder):
            relative = path.relative_to(root).as_posix()
            for number, line in code_lines(path):
                if re.search(r"\bQCoro::waitFor\s*\(", line):
                    findings.append(f"{relative}:{number}: bare QCoro::waitFor: use testsupport::await")
    return findings


# --- file size in the core ----------------------------------------------------------------------------------------

MAX_CORE_LINES = 700


def check_core_file_size(root):
    """No source file in src/core over 700 lines: rules go into plain functions, a state object keeps the flow."""
    findings = []
    for path in source_files(root, "src/core"):
        count = len(path.read_text(encoding="utf-8").splitlines())
        if count > MAX_CORE_LINES:
            findings.append(f"{path.relative_to(root).as_posix()}: {count} lines (at most {MAX_CORE_LINES})")
    return findings


# --- names that must not come back --------------------------------------------------------------------------------

# A name and why it went. Comments may still tell the history; code may not use the name again.
RETIRED_NAMES = [
    ("ReplyMap", "a run's replies are in the CommandRunResult its caller awaited"),
    ("getResponseMap", "a run's replies are in the CommandRunResult its caller awaited"),
    ("applyStandardConfig", "a run's settings are given when it is made and fixed from then on"),
    ("applyStrictConfig", "a run's settings are given when it is made and fixed from then on"),
    ("navigatorKey", "Navigator::of(context) finds the navigator a widget acts on; CoreUi::navigator the screen's"),
    ("setNavigatorKey", "Navigator::of(context) finds the navigator a widget acts on; CoreUi::navigator the screen's"),
]


def check_retired_names(root):
    """No name in src/ that was taken out on purpose (RETIRED_NAMES): what replaced it is said beside it."""
    patterns = [(re.compile(rf"\b{re.escape(name)}\b"), name, why) for name, why in RETIRED_NAMES]
    findings = []
    for path in source_files(root, "src"):
        relative = path.relative_to(root).as_posix()
        for number, line in code_lines(path):
            for pattern, name, why in patterns:
                if pattern.search(line):
                    findings.append(f"{relative}:{number}: {name} is gone: {why}")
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


def check_instance_constructs(root):
    """No instance() that constructs: the start-up owner (src/core/startup) makes and frees every service."""
    findings = []
    for folder in ("src", "tests", "tools", "bench"):
        for path in source_files(root, folder):
            relative = path.relative_to(root).as_posix()
            # Comments and the insides of literals blanked (braces in texts do not count).
            lines = list(enumerate(blanked_source(path).splitlines(), 1))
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


# --- one way in ---------------------------------------------------------------------------------------------------

# A service, the window's root or the main window reached through a global accessor. Qt's own (QDir::current(),
# QCoreApplication::instance()) are not ours.
GLOBAL_ACCESS = re.compile(r"\b((?!Q[A-Z])[A-Z]\w*)::(instance|current)\(\)")
# The accessor's own definition (its head starts at column 0).
ACCESSOR_DEFINITION = re.compile(r"^[A-Za-z_][\w:<>,]*[\s*&]+(\w+)::(?:instance|current)\(\)\s*(?:const\s*)?\{")
# The start-up owner and the window's start-up, which make the services and hand them on.
START_UP_OWNER = ("src/main.cpp", "src/core/startup/", "src/ui/shell/window_startup.cpp")


def check_one_way_in(root):
    """Objects get the services they use when they are made (AppServices from the start-up owner), never through
    instance() or current()."""
    findings = []
    for path in source_files(root, "src"):
        relative = path.relative_to(root).as_posix()
        if relative.startswith(START_UP_OWNER):
            continue
        for number, text in enumerate(blanked_source(path).splitlines(), 1):
            if ACCESSOR_DEFINITION.search(text):
                continue
            for match in GLOBAL_ACCESS.finditer(text):
                findings.append(f"{relative}:{number}: {match.group(0)}: take it when the object is made "
                                "(AppServices from the start-up owner)")
    return findings


# --- file-scope names in a unity batch ----------------------------------------------------------------------------

# The name a column-0 declaration inside an unnamed namespace (or a static one) gives: a function, a constant, a
# variable, a type. Templates and using-aliases are left alone (an identical alias may repeat).
FILE_SCOPE_TYPE = re.compile(r"^(?:struct|class|enum(?:\s+class)?|union)\s+(\w+)\s*[{:;]")
FILE_SCOPE_NAME = re.compile(r"^(?:static\s+|inline\s+|constexpr\s+|const\s+|thread_local\s+)*"
                             r"[\w:<>,*&\s]*?[\s*&>](\w+)\s*(?:\(|=|\{|\[|;)")


def scoped_lines(path):
    """(number, text without comments and strings, raw line, inside an unnamed namespace) for each line of a .cpp
    file but the namespace lines themselves."""
    in_unnamed = False
    raw = path.read_text(encoding="utf-8").splitlines()
    for number, (text, line) in enumerate(zip(blanked_source(path).splitlines(), raw), 1):
        if re.match(r"^namespace\s*\{", text):
            in_unnamed = True
        # clang-format ends a namespace at column 0 with its comment ("}  // namespace").
        elif re.match(r"^\}\s*//\s*namespace\s*$", line):
            in_unnamed = False
        else:
            yield number, text, line, in_unnamed


def file_scope_names(path):
    """{name: line} of the names a .cpp file declares at file scope in an unnamed namespace or as static."""
    names = {}
    for number, text, _, in_unnamed in scoped_lines(path):
        if not text or text[0] in " \t#}" or text.startswith(("using ", "template", "namespace", "extern")):
            continue
        # A constant at namespace scope has internal linkage too, in or out of an unnamed namespace.
        if not in_unnamed and not text.startswith(("static ", "const ", "constexpr ")):
            continue
        match = FILE_SCOPE_TYPE.match(text) or FILE_SCOPE_NAME.match(text)
        if match:
            names.setdefault(match.group(1), number)
    return names


TEST_CLASS = re.compile(r"^(?:class|struct)\s+(\w+)\b(?!\s*;)")
METATYPE = re.compile(r"^Q_DECLARE_METATYPE\((.+)\)\s*$")


def test_class_names(path):
    """{name: line} of the classes a test file declares at namespace scope outside an unnamed namespace (the test
    files of a folder make one program, where two such classes of one name would silently share one definition)
    and of its metatype declarations (one unity batch may declare a type once)."""
    names = {}
    for number, text, line, in_unnamed in scoped_lines(path):
        if not in_unnamed and (match := TEST_CLASS.match(text)):
            names.setdefault(match.group(1), number)
        elif match := METATYPE.match(line):
            names.setdefault(f"Q_DECLARE_METATYPE({match.group(1)})", number)
    return names


def unity_folders(root):
    """The folders whose files share unity batches and a program: src/core/*, src/ui/*, tests/<core|ui>/* and the
    other folders of tests/."""
    for library in ("src/core", "src/ui", "tests/core", "tests/ui"):
        base = root / library
        if base.is_dir():
            yield from sorted(p for p in base.iterdir() if p.is_dir())
    tests = root / "tests"
    if tests.is_dir():
        yield from sorted(p for p in tests.iterdir()
                          if p.is_dir() and p.name not in ("core", "ui", "support", "fixtures"))


def check_unity_names(root):
    """No file-scope name (unnamed namespace, static) in two .cpp files of one folder of src/core or src/ui, or of
    one test program: the unity build (KORVANE_UNITY_BUILD) compiles a folder's files together. No test class name
    twice in a test program."""
    findings = []
    for folder in unity_folders(root):
        seen = {}
        is_tests = folder.relative_to(root).parts[0] == "tests"
        files = sorted(folder.glob("test_*.cpp") if is_tests else folder.rglob("*.cpp"))
        for path in files:
            relative = path.relative_to(root).as_posix()
            names = file_scope_names(path)
            if is_tests:
                names = {**test_class_names(path), **names}
            for name, number in names.items():
                if name in seen:
                    mend = ("declare it once" if name.startswith("Q_DECLARE_METATYPE")
                            else "give one of them a name of its own")
                    findings.append(f"{relative}:{number}: {name} is also declared in {seen[name]}: {mend}")
                else:
                    seen[name] = f"{relative}:{number}"
    return findings


CHECKS = [
    ("no colour literal in src/ui outside src/ui/kit/", check_colour_literals),
    ("no include cycle between folders of src/core", check_core_folder_cycles),
    ("core/link depends only on app and util", check_link_dependencies),
    ("src/ui/kit includes from the core only core/util/, toast_data.h, toast_notification_manager.h and "
     "file_pickers.h (no service, root or provider)", check_kit_core_includes),
    ("no task started and dropped in src (await it or hand it to detachTask)", check_dropped_tasks),
    ("no bare QCoro::waitFor in tests or bench (testsupport::await)", check_bare_wait_for),
    ("no file in src/core over 700 lines", check_core_file_size),
    ("no instance() that constructs", check_instance_constructs),
    ("no service reached through instance() or current() outside the start-up owner", check_one_way_in),
    ("no retired name in src (ReplyMap and the runner's presets)", check_retired_names),
    ("no file-scope name twice in a folder of src/core or src/ui or in a test program (unity build)", check_unity_names),
]


def main(argv):
    root = Path(argv[1]).resolve() if len(argv) > 1 else Path(__file__).resolve().parent.parent
    failed = 0
    for title, check in CHECKS:
        # A check gives its findings, or its findings and lines worth showing either way (a graph).
        result = check(root)
        findings, notes = result if isinstance(result, tuple) else (result, [])
        print(f"check: {title}: {'ok' if not findings else f'{len(findings)} found'}")
        for note in notes:
            print(f"  {note}")
        for finding in findings:
            print(f"  {finding}")
        failed += bool(findings)
    print(f"structure: {len(CHECKS) - failed} of {len(CHECKS)} checks hold")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
