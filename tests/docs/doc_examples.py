"""Every example of README.md and docs/*.md, run as a test: a pytest plugin
on Sybil, which finds the examples in the documents and reports each as a
test of its own. Sybil reads no Markdown in Debian 12's version, so the
parsers below find the fenced blocks; Sybil does the rest.

    python3 -m pytest -p doc_examples -rs README.md docs    (from the repository root,
                                                            tests/docs on PYTHONPATH)

A block runs in one of three places, by the paths it names:
- the build tree (ADDINS_DOCS=build, the default): blocks that name build/
  (and /usr/bin/python3, say),
  run from a scratch folder that links every entry of the repository root,
  with build/python on PYTHONPATH, as the docs say;
- the WebAssembly build (ADDINS_DOCS=wasm, after the wasm preset and npm ci
  in js/): blocks that name build-wasm/, run as in the build tree;
- the installed package (ADDINS_DOCS=installed, after dpkg -i): blocks that
  name /usr/ and not build/, run from an empty scratch folder with nothing on PYTHONPATH.
The other places report the block as skipped, with the reason.

Kinds of block:
- console: each "$ " line runs in bash, and what it prints (stdout and stderr)
  must be the lines that follow it; a line "..." stands for any lines, and
  "..." within a line for any text.
  "$ sqlite3" followed by "sqlite> " and "   ...> " lines feeds those to the
  shell and compares the rest.
- sh: runs in bash and must end with status 0.
- python: runs, and must raise nothing; a print line's trailing comment
  ("print(x)  # 1.0") is what it prints; pycon: a doctest session, each
  ">>> " line with the output that follows it.
- js: runs in Node as an ES module, with "addin-wasm" resolving to js/, and
  must print exactly the text block that follows it.
- cpp, cmake: each must be the text of a file of examples/.
A block whose first line is "# not run as a doc test: REASON" (or "// ...")
is reported as skipped with that reason.
"""

import contextlib
import doctest
import io
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import textwrap
import unittest

from sybil import Region, Sybil

ROOT = pathlib.Path(__file__).resolve().parents[2]
MODE = os.environ.get("ADDINS_DOCS", "build")
FENCE = re.compile(r"^```(?P<lang>[\w-]+)\n(?P<body>.*?)^```$", re.MULTILINE | re.DOTALL)
SKIP = re.compile(r"^(?:#|//) not run as a doc test: (?P<reason>.+)$")
# A command's status is not shown; sqlite3 names the line of a script's error.
SQLITE_LINE = re.compile(r"^(Runtime error|Parse error) near line \d+:", re.MULTILINE)


def place(example):
    """Where a block runs: "build" where it names build/, else "installed"
    where it names /usr/; a block that names neither continues the
    document's block before."""
    body, namespace = example.parsed["body"], example.document.namespace
    if re.search(r"(?<![\w./-])build-wasm\b", body):
        namespace["__place__"] = "wasm"
    elif re.search(r"(?<![\w./])build/", body):
        namespace["__place__"] = "build"
    elif re.search(r"(?<![\w.])/usr/", body):
        namespace["__place__"] = "installed"
    return namespace.get("__place__", "build")


def scratch(document):
    """The document's scratch folder, made once: the build tree's examples
    find the repository's entries in it, and write beside them."""
    folder = document.namespace.get("__scratch__")
    if folder is None:
        folder = tempfile.mkdtemp(prefix="doc-examples-")
        if MODE in ("build", "wasm"):
            for entry in ROOT.iterdir():
                if not entry.name.startswith("."):
                    os.symlink(entry, os.path.join(folder, entry.name))
        document.namespace["__scratch__"] = folder
    return folder


def environment(folder):
    """The examples' environment: a scratch HOME, so that nothing is written
    into the user's, and build/python on PYTHONPATH for the build tree."""
    env = dict(os.environ, HOME=folder)
    env.pop("PYTHONPATH", None)
    if MODE == "build":
        env["PYTHONPATH"] = "build/python"
    return env


def bash(command, folder, stdin=None):
    run = subprocess.run(["bash", "-c", command], cwd=folder, input=stdin,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, encoding="utf-8",
                         env=environment(folder), timeout=600, check=False)
    return run.stdout, run.returncode


def matches(expected, got):
    """got has the lines of expected, where a line "..." stands for any."""
    pattern = "".join(".*?\n" if line == "...\n" else
                      ".*?".join(re.escape(part) for part in line.split("..."))
                      for line in expected.splitlines(keepends=True))
    return re.fullmatch(pattern, got, re.DOTALL) is not None


def console_steps(body):
    """[(command, stdin, expected)] of a console block."""
    steps = []
    for line in body.splitlines(keepends=True):
        if line.startswith("$ "):
            steps.append([line[2:].rstrip("\n"), None, ""])
        elif line.startswith(("sqlite> ", "   ...> ")):
            steps[-1][1] = (steps[-1][1] or "") + line[8:]
        else:
            steps[-1][2] += line
    return steps


def run_console(example):
    folder = scratch(example.document)
    for command, stdin, expected in console_steps(example.parsed["body"]):
        got, _ = bash(command, folder, stdin)
        if stdin is not None:
            got = SQLITE_LINE.sub(r"\1:", got)
        if not matches(expected, got):
            return f"$ {command}\nexpected:\n{expected}got:\n{got}"
    return None


def run_sh(example):
    got, status = bash(example.parsed["body"], scratch(example.document))
    return f"ended with status {status}:\n{got}" if status != 0 else None


def run_python(example):
    body = example.parsed["body"]
    shown = [line.rsplit("  # ", 1)[1] for line in body.splitlines()
             if line.startswith("print(") and "  # " in line]
    folder = scratch(example.document)
    here = os.getcwd()
    printed = io.StringIO()
    os.chdir(folder)
    try:
        code = compile("\n" * example.line + body, example.path, "exec")
        with contextlib.redirect_stdout(printed):
            exec(code, example.document.namespace)  # noqa: S102: the docs' own example
    finally:
        os.chdir(here)
    got = printed.getvalue().splitlines()
    return f"printed {got}, the comments say {shown}" if shown and got != shown else None


def run_pycon(example):
    folder = scratch(example.document)
    test = doctest.DocTestParser().get_doctest(example.parsed["body"], example.document.namespace,
                                               example.path, example.path, example.line)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS)
    here = os.getcwd()
    os.chdir(folder)
    report = []
    try:
        runner.run(test, out=report.append, clear_globs=False)
    finally:
        os.chdir(here)
    # A doctest works on a copy of the namespace: the next block goes on from it.
    example.document.namespace.update(test.globs)
    return "".join(report) or None


def run_source(example):
    def lines(text):
        return "\n".join(line for line in text.splitlines() if line.strip())

    body = lines(example.parsed["body"])
    for path in (ROOT / "examples").rglob("*"):
        if path.is_file() and body in lines(path.read_text(encoding="utf-8", errors="replace")):
            return None
    return "no file of examples/ holds this block"


def run_js(example):
    folder = scratch(example.document)
    modules = os.path.join(folder, "node_modules")
    if not os.path.exists(modules):
        os.mkdir(modules)
        os.symlink(ROOT / "js", os.path.join(modules, "addin-wasm"))
    script = os.path.join(folder, f"example{example.line}.mjs")
    with open(script, "w", encoding="utf-8") as f:
        f.write(example.parsed["body"])
    run = subprocess.run(["node", script], cwd=folder, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT, encoding="utf-8", env=environment(folder),
                         timeout=600, check=False)
    expected = example.parsed.get("output")
    if expected is None:
        return "a js block needs the text block of its output after it"
    return None if run.stdout == expected else f"expected:\n{expected}got:\n{run.stdout}"


RUNNERS = {"console": run_console, "sh": run_sh, "python": run_python, "pycon": run_pycon,
           "js": run_js, "cpp": run_source, "cmake": run_source}
PLACES = {"build": "the build tree", "wasm": "the WebAssembly build",
          "installed": "the installed package"}


def evaluate(example):
    lang, body = example.parsed["lang"], example.parsed["body"]
    skip = SKIP.match(body.split("\n", 1)[0])
    if skip:
        raise unittest.SkipTest(skip["reason"])
    if lang not in RUNNERS:
        return f"no runner for a {lang} block: give it one, or mark it not run"
    where = place(example)
    if where != MODE:
        raise unittest.SkipTest(f"names {PLACES[where]}: runs with ADDINS_DOCS={where}")
    return RUNNERS[lang](example)


def fenced_blocks(document):
    """Each fenced block; a text block right after a js block is its output."""
    blocks = list(FENCE.finditer(document.text))
    for i, match in enumerate(blocks):
        parsed = {"lang": match["lang"], "body": textwrap.dedent(match["body"])}
        if match["lang"] == "text" and i > 0 and blocks[i - 1]["lang"] == "js" and \
                not document.text[blocks[i - 1].end():match.start()].strip():
            continue
        if match["lang"] == "js" and i + 1 < len(blocks) and blocks[i + 1]["lang"] == "text" and \
                not document.text[match.end():blocks[i + 1].start()].strip():
            parsed["output"] = textwrap.dedent(blocks[i + 1]["body"])
        yield Region(match.start(), match.end(), parsed, evaluate)


# The examples import addin as the docs say: from build/python, or installed;
# never the repository's addin/ folder of headers.
sys.path[:] = [p for p in sys.path if p not in ("", ".", str(ROOT))]
if MODE == "build":
    sys.path.insert(0, str(ROOT / "build" / "python"))

def remove_scratch(namespace):
    if "__scratch__" in namespace:
        shutil.rmtree(namespace["__scratch__"])


pytest_collect_file = Sybil(parsers=[fenced_blocks], patterns=["*.md"], path=str(ROOT),
                            teardown=remove_scratch).pytest()
