#!/usr/bin/env python3
"""Runs one IR test file: its `// RUN:` pipelines, checked by `// CHECK:` lines.

    run-ir-test.py --pelmo-opt PATH FILE     run the RUN lines of FILE
    run-ir-test.py --check FILE [--check-prefix P]
                                             check standard input against FILE

RUN lines (a trailing backslash continues on the next RUN line) are pipelines
of stages joined by `|`. In a stage, `%s` is the test file, `%t` a scratch
path and `pelmo-opt` the driver given on the command line. A stage may start
with `not` (it must exit non-zero; `not --exit-code=N` pins the status), may
end with `2>&1` (standard error is appended after standard output) and may
take `< FILE`. The stage `check FILE [--check-prefix=P]` is the checker below.

Check directives, in the order they appear: PREFIX:, PREFIX-NEXT:,
PREFIX-SAME:, PREFIX-NOT:, PREFIX-LABEL:, PREFIX-EMPTY:. Patterns are literal
substrings of one output line, except `{{regex}}` parts.
"""

import os
import re
import shlex
import subprocess
import sys
import tempfile

KINDS = ("", "-NEXT", "-SAME", "-NOT", "-LABEL", "-EMPTY")
CONTEXT_LINES = 5


class CheckError(Exception):
    pass


# ---------------------------------------------------------------------------
# Directives
# ---------------------------------------------------------------------------

class Directive:
    def __init__(self, kind, pattern, lineno, text):
        self.kind = kind          # one of KINDS
        self.pattern = pattern    # compiled regex
        self.lineno = lineno      # line in the test file
        self.text = text          # pattern as written

    def name(self, prefix):
        return prefix + self.kind

    def search(self, line, start=0):
        return self.pattern.search(line, start)


def compile_pattern(text, where):
    """Literal text with `{{regex}}` islands, as one regex."""
    parts = []
    pos = 0
    while True:
        open_at = text.find("{{", pos)
        if open_at < 0:
            parts.append(re.escape(text[pos:]))
            break
        close_at = text.find("}}", open_at + 2)
        if close_at < 0:
            raise CheckError("%s: error: unterminated '{{' in pattern" % where)
        parts.append(re.escape(text[pos:open_at]))
        island = text[open_at + 2:close_at]
        try:
            re.compile(island)
        except re.error as err:
            raise CheckError("%s: error: bad regex {{%s}}: %s" % (where, island, err))
        parts.append("(?:%s)" % island)
        pos = close_at + 2
    return re.compile("".join(parts))


def read_directives(path, lines, prefix):
    marker = re.compile(r"(?<![\w-])%s(-[A-Z]+)?:" % re.escape(prefix))
    directives = []
    for index, line in enumerate(lines):
        found = marker.search(line)
        if not found:
            continue
        kind = found.group(1) or ""
        where = "%s:%d" % (path, index + 1)
        if kind not in KINDS:
            raise CheckError("%s: error: unknown directive %s%s:" % (where, prefix, kind))
        text = line[found.end():].strip()
        if kind == "-EMPTY":
            if text:
                raise CheckError("%s: error: %s-EMPTY: takes no pattern" % (where, prefix))
        elif not text:
            raise CheckError("%s: error: %s%s: has an empty pattern" % (where, prefix, kind))
        directives.append(Directive(kind, compile_pattern(text, where), index + 1, text))
    if not directives:
        raise CheckError("%s: error: no check directives with prefix '%s'" % (path, prefix))
    if directives[0].kind in ("-NEXT", "-SAME", "-EMPTY"):
        d = directives[0]
        raise CheckError("%s:%d: error: %s: has no previous match to follow"
                         % (path, d.lineno, d.name(prefix)))
    return directives


# ---------------------------------------------------------------------------
# Matching
# ---------------------------------------------------------------------------

class Checker:
    def __init__(self, path, prefix, output):
        self.path = path
        self.prefix = prefix
        self.lines = output.split("\n")
        if self.lines and self.lines[-1] == "":
            self.lines.pop()

    def fail(self, directive, message, at_line):
        out = ["%s:%d: error: %s: %s" % (self.path, directive.lineno,
                                        directive.name(self.prefix), message),
               "  pattern: %s" % (directive.text or "<empty line>")]
        out.append(self.context(at_line))
        raise CheckError("\n".join(out))

    def context(self, at_line):
        if not self.lines:
            return "  output was empty"
        at_line = min(max(at_line, 0), len(self.lines) - 1)
        first = max(0, at_line - 1)
        last = min(len(self.lines), at_line + CONTEXT_LINES)
        rows = ["  output near line %d:" % (at_line + 1)]
        for i in range(first, last):
            mark = ">" if i == at_line else " "
            rows.append("  %s %4d| %s" % (mark, i + 1, self.lines[i]))
        return "\n".join(rows)

    def find_from(self, directive, line, col, end):
        """First match at or after (line, col) and before line `end`."""
        for i in range(line, end):
            m = directive.search(self.lines[i], col if i == line else 0)
            if m:
                return i, m
        return None

    def run(self, directives):
        # Labels first: they cut the output into blocks that the other
        # directives may not cross.
        blocks = []          # (first directive index, start line, end line)
        label_pos = 0
        label_starts = []
        for index, d in enumerate(directives):
            if d.kind != "-LABEL":
                continue
            found = self.find_from(d, label_pos, 0, len(self.lines))
            if not found:
                self.fail(d, "expected label not found", label_pos)
            label_starts.append((index, found[0]))
            label_pos = found[0] + 1
        bounds = [(0, 0)] + label_starts
        for n, (index, start) in enumerate(bounds):
            end_index = bounds[n + 1][0] if n + 1 < len(bounds) else len(directives)
            end_line = bounds[n + 1][1] if n + 1 < len(bounds) else len(self.lines)
            blocks.append((index, end_index, start, end_line))
        for first, last, start, end in blocks:
            self.run_block(directives[first:last], start, end)

    def run_block(self, directives, start, end):
        line, col = start, 0
        prev_line = None        # line of the previous positive match
        pending_not = []
        for d in directives:
            if d.kind == "-NOT":
                pending_not.append(d)
                continue
            if d.kind == "-LABEL":
                m = d.search(self.lines[start])
                prev_line, line, col = start, start, m.end()
                self.check_not(pending_not, start, 0, start, m.start())
                pending_not = []
                continue
            if d.kind in ("-NEXT", "-SAME", "-EMPTY") and prev_line is None:
                self.fail(d, "has no previous match to follow in this block", line)
            if d.kind == "-NEXT" or d.kind == "-EMPTY":
                target = prev_line + 1
                if target >= end:
                    self.fail(d, "no next line in the output", prev_line)
                text = self.lines[target]
                if d.kind == "-EMPTY":
                    if text != "":
                        self.fail(d, "expected an empty next line", target)
                    self.check_not(pending_not, line, col, target, 0)
                    line, col = target, 0
                else:
                    m = d.search(text)
                    if not m:
                        self.fail(d, "expected string not found on the next line", target)
                    self.check_not(pending_not, line, col, target, m.start())
                    line, col = target, m.end()
                prev_line = target
            elif d.kind == "-SAME":
                m = d.search(self.lines[prev_line], col)
                if not m:
                    self.fail(d, "expected string not found on the same line", prev_line)
                self.check_not(pending_not, line, col, prev_line, m.start())
                col = m.end()
            else:
                found = self.find_from(d, line, col, end)
                if not found:
                    self.fail(d, "expected string not found in output", line)
                self.check_not(pending_not, line, col, found[0], found[1].start())
                prev_line, line, col = found[0], found[0], found[1].end()
            pending_not = []
        self.check_not(pending_not, line, col, end, 0)

    def check_not(self, nots, line, col, stop_line, stop_col):
        """No `nots` pattern may match between (line, col) and (stop_line, stop_col)."""
        for d in nots:
            for i in range(line, min(stop_line + 1, len(self.lines))):
                text = self.lines[i]
                if i == stop_line:
                    text = text[:stop_col]
                m = d.search(text, col if i == line else 0)
                if m:
                    self.fail(d, "excluded string found in output", i)


def check_output(path, output, prefix):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    checker = Checker(path, prefix, output)
    checker.run(read_directives(path, lines, prefix))


# ---------------------------------------------------------------------------
# RUN lines
# ---------------------------------------------------------------------------

def read_run_lines(path):
    with open(path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    commands, current = [], None
    for index, line in enumerate(lines):
        found = re.search(r"//\s*RUN:(.*)$", line)
        if not found:
            if current is not None:
                raise CheckError("%s:%d: RUN line continued by a non-RUN line"
                                 % (path, index + 1))
            continue
        text = found.group(1).strip()
        continued = text.endswith("\\")
        if continued:
            text = text[:-1].rstrip()
        current = text if current is None else current + " " + text
        if not continued:
            commands.append((index + 1, current))
            current = None
    if current is not None:
        raise CheckError("%s: last RUN line ends with a continuation" % path)
    if not commands:
        raise CheckError("%s: no RUN lines" % path)
    return commands


def split_pipeline(command):
    """Stages of a pipeline, splitting on `|` outside quotes."""
    lexer = shlex.shlex(command, posix=True, punctuation_chars="|<>&")
    lexer.whitespace_split = True
    stages, stage = [], []
    for token in lexer:
        if token == "|":
            stages.append(stage)
            stage = []
        else:
            stage.append(token)
    stages.append(stage)
    if any(not s for s in stages):
        raise CheckError("empty stage in pipeline: %s" % command)
    return stages


class Stage:
    def __init__(self, tokens, subst):
        self.expect_failure = False
        self.exit_code = None
        self.merge_stderr = False
        self.stdin_path = None
        tokens = [subst(t) for t in tokens]
        if tokens[0] == "not":
            self.expect_failure = True
            tokens = tokens[1:]
            if tokens and tokens[0].startswith("--exit-code="):
                self.exit_code = int(tokens[0].split("=", 1)[1])
                tokens = tokens[1:]
        args = []
        i = 0
        while i < len(tokens):
            t = tokens[i]
            if t == "2>&1" or (t == "2" and tokens[i + 1:i + 3] == [">&", "1"]):
                self.merge_stderr = True
                i += 1 if t == "2>&1" else 3
            elif t == "<":
                if i + 1 >= len(tokens):
                    raise CheckError("'<' without a file")
                self.stdin_path = tokens[i + 1]
                i += 2
            else:
                args.append(t)
                i += 1
        if not args:
            raise CheckError("stage without a command")
        self.args = args

    def describe(self):
        return " ".join(shlex.quote(a) for a in self.args)


def run_check_stage(args, stdin_text):
    """Returns (status, stdout, stderr) of the built-in checker."""
    prefix = "CHECK"
    files = []
    i = 0
    while i < len(args):
        a = args[i]
        if a.startswith("--check-prefix="):
            prefix = a.split("=", 1)[1]
        elif a == "--check-prefix" and i + 1 < len(args):
            prefix = args[i + 1]
            i += 1
        else:
            files.append(a)
        i += 1
    if len(files) != 1:
        return 2, "", "check: expected one file, got %r\n" % (files,)
    try:
        check_output(files[0], stdin_text, prefix)
    except CheckError as err:
        return 1, "", str(err) + "\n"
    return 0, "", ""


def run_stage(stage, stdin_text):
    if stage.stdin_path is not None:
        with open(stage.stdin_path, encoding="utf-8", errors="replace") as f:
            stdin_text = f.read()
    if stage.args[0] == "check":
        status, out, err = run_check_stage(stage.args[1:], stdin_text or "")
    else:
        try:
            proc = subprocess.run(stage.args, input=(stdin_text or "").encode(),
                                  stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        except OSError as e:
            raise CheckError("cannot run %s: %s" % (stage.describe(), e))
        status = proc.returncode
        out = proc.stdout.decode("utf-8", errors="replace")
        err = proc.stderr.decode("utf-8", errors="replace")
    if stage.merge_stderr:
        out, err = out + err, ""
    return status, out, err


def status_problem(stage, status):
    if status < 0:
        return "crashed with signal %d" % -status
    if stage.expect_failure:
        if status == 0:
            return "succeeded but was expected to fail"
        if stage.exit_code is not None and status != stage.exit_code:
            return "exited with %d, expected %d" % (status, stage.exit_code)
        return None
    if status != 0:
        return "exited with %d" % status
    return None


def run_file(path, pelmo_opt):
    with tempfile.TemporaryDirectory(prefix="pelmo-ir-") as scratch:
        run_in_scratch(path, pelmo_opt, scratch)


def run_in_scratch(path, pelmo_opt, scratch):
    tmp_path = os.path.join(scratch, os.path.basename(path) + ".tmp")
    abs_path = os.path.abspath(path)

    def subst(token):
        if token == "pelmo-opt":
            return pelmo_opt
        return token.replace("%s", abs_path).replace("%t", tmp_path)

    for lineno, command in read_run_lines(path):
        stages = [Stage(tokens, subst) for tokens in split_pipeline(command)]
        data = ""
        for stage in stages:
            status, data, err = run_stage(stage, data)
            problem = status_problem(stage, status)
            if problem:
                raise CheckError(
                    "%s:%d: RUN: %s\n  stage `%s` %s\n%s" %
                    (path, lineno, command, stage.describe(), problem,
                     indent_block("stderr", err) + indent_block("stdout", data)))
            if err:
                sys.stderr.write(err)


def indent_block(title, text):
    if not text:
        return ""
    body = "\n".join("    " + l for l in text.rstrip("\n").split("\n"))
    return "  %s:\n%s\n" % (title, body)


def main(argv):
    args = argv[1:]
    try:
        if args and args[0] == "--check":
            prefix = "CHECK"
            rest = args[1:]
            if len(rest) == 3 and rest[1] == "--check-prefix":
                prefix = rest[2]
                rest = rest[:1]
            elif len(rest) == 2 and rest[1].startswith("--check-prefix="):
                prefix = rest[1].split("=", 1)[1]
                rest = rest[:1]
            if len(rest) != 1:
                sys.stderr.write(__doc__)
                return 2
            check_output(rest[0], sys.stdin.read(), prefix)
            return 0
        if len(args) == 3 and args[0] == "--pelmo-opt":
            run_file(args[2], args[1])
            return 0
        sys.stderr.write(__doc__)
        return 2
    except CheckError as err:
        sys.stderr.write("FAIL: %s\n" % err)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
