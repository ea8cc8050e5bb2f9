#!/usr/bin/env python3
"""The README and docs/*.md against the tree and against `oryx-sim --help`:

- the options listed in tables headed "`oryx-sim` option" and the faults listed in tables
  headed "fault", in any of the pages, are exactly the options and faults of --help (a
  new option or fault is documented by a row in such a table, in any page);
- every oryx-sim (or oryx-bench) command line the pages show, in a code block or inline,
  uses options of --help only, and every `fault NAME` or `clear NAME` script line names a
  fault of --help;
- every path into the tree they name (tools/, tests/, bench/, platform/, firmware/,
  script/, docs/, cmake/) exists, and every page, picture and heading they link resolves.

Usage: docs_test.py ORYX_SIM"""
import glob
import os
import re
import subprocess
import sys

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
# A header's include name (platform/hal.h) names a file below one of these.
INCLUDE_DIRS = ["", "platform/include", "platform/sim/include", "platform/sim", "firmware"]
TREE_PATH = re.compile(
    r"(?<![\w./-])((?:tools|tests|bench|platform|firmware|script|docs|cmake)/[\w./-]*[\w/-])")
# A word of capitals in a path is a placeholder: tests/bench/NAME.script.
PLACEHOLDER = re.compile(r"(^|/)[A-Z][A-Z_]*(\.|/|$)")
LINK = re.compile(r"!?\[[^\]]*\]\(([^)\s]+)\)")
FENCE = re.compile(r"^```.*?^```", re.M | re.S)
INLINE = re.compile(r"`([^`\n]+)`")
OPTION = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*)")


def help_lists(sim):
    text = subprocess.run([sim, "--help"], capture_output=True, text=True, timeout=60).stdout
    options_part, _, faults_part = text.partition("\nFaults")
    options = set(re.findall(r"^\s+(?:-\w,)?(--[a-z][a-z0-9-]*)", options_part, re.M))
    faults = set(re.findall(r"^  ([a-z0-9-]+)(?: [A-Z \[\]]+)?:", faults_part, re.M))
    return options, faults


def pages():
    names = [os.path.join(ROOT, "README.md")] + sorted(glob.glob(os.path.join(ROOT, "docs", "*.md")))
    return {os.path.relpath(name, ROOT): open(name, encoding="utf-8").read() for name in names}


def table_rows(text, first_header):
    """The first cells of the body rows of every table whose first header cell is
    first_header."""
    lines = text.split("\n")
    cells = []
    for i in range(len(lines) - 1):
        header = [c.strip() for c in lines[i].strip().strip("|").split("|")]
        if (lines[i].startswith("|") and header[0] == first_header and
                re.match(r"^\|[\s:|-]+$", lines[i + 1])):
            j = i + 2
            while j < len(lines) and lines[j].startswith("|"):
                cells.append(lines[j].strip().strip("|").split("|")[0].strip())
                j += 1
    return cells


def code_texts(text):
    """The code the page shows: each line of its code blocks, each inline code span."""
    blocks = FENCE.findall(text)
    lines = [line for block in blocks for line in block.split("\n")[1:-1]]
    prose = FENCE.sub("", text)
    return lines + INLINE.findall(prose)


def slug(heading):
    text = re.sub(r"[^\w\s-]", "", heading.strip().lower())
    return re.sub(r"\s", "-", text)


def check_lists(docs, help_options, help_faults, failures):
    listed_options, listed_faults = {}, {}
    for page, text in docs.items():
        for cell in table_rows(text, "`oryx-sim` option"):
            for option in OPTION.findall(" ".join(INLINE.findall(cell))):
                listed_options.setdefault(option, page)
        for cell in table_rows(text, "fault"):
            spans = INLINE.findall(cell)
            if spans:
                listed_faults.setdefault(spans[0].split()[0], page)
    for kind, listed, known in (("option", listed_options, help_options - {"--help"}),
                                ("fault", listed_faults, help_faults)):
        if not listed:
            failures.append("no page has a table of %ss" % kind)
        for name in sorted(known - set(listed)):
            failures.append("the %s %s of --help is in no page's table" % (kind, name))
        for name in sorted(set(listed) - known):
            failures.append("%s lists the %s %s, which --help does not know" %
                            (listed[name], kind, name))


def check_code(page, text, help_options, help_faults, failures):
    for code in code_texts(text):
        command = re.search(r"(?:^|[\s/])(?:oryx-sim|oryx-bench)(?:\s|$)(.*)", code)
        if command:
            for option in OPTION.findall(command.group(1)):
                if option not in help_options:
                    failures.append("%s: `%s` uses %s, which --help does not know" %
                                    (page, code.strip(), option))
        script_line = re.match(r"^\s*(?:fault|clear) ([a-z][a-z0-9-]*)", code)
        if script_line and script_line.group(1) not in help_faults:
            failures.append("%s: `%s` names a fault that --help does not know" %
                            (page, code.strip()))


def check_paths(page, text, failures):
    for path in sorted(set(TREE_PATH.findall(text))):
        if PLACEHOLDER.search(path):
            continue
        if not any(os.path.exists(os.path.join(ROOT, base, path)) for base in INCLUDE_DIRS):
            failures.append("%s names %s, which is not in the tree" % (page, path))
    folder = os.path.dirname(os.path.join(ROOT, page))
    for target in LINK.findall(FENCE.sub("", text)):
        if re.match(r"^[a-z]+:", target):
            continue
        file_part, _, anchor = target.partition("#")
        linked = os.path.normpath(os.path.join(folder, file_part)) if file_part else \
            os.path.join(ROOT, page)
        if not os.path.exists(linked):
            failures.append("%s links %s, which does not exist" % (page, target))
        elif anchor and linked.endswith(".md"):
            body = FENCE.sub("", open(linked, encoding="utf-8").read())
            headings = {slug(h) for h in re.findall(r"^#+ (.*)$", body, re.M)}
            if anchor not in headings:
                failures.append("%s links %s, a heading that page does not have" %
                                (page, target))


def main():
    help_options, help_faults = help_lists(sys.argv[1])
    if not help_options or not help_faults:
        print("oryx-sim --help listed no options or no faults")
        sys.exit(1)
    docs = pages()
    failures = []
    check_lists(docs, help_options, help_faults, failures)
    for page, text in docs.items():
        check_code(page, text, help_options, help_faults, failures)
        check_paths(page, text, failures)
    if failures:
        print("\n".join(failures))
        sys.exit(1)


if __name__ == "__main__":
    main()
