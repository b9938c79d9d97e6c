#!/usr/bin/env python3
"""Instructions per row of SQL's add-in calls, counted by callgrind, which
no other load on the machine moves: the sqlite3 shell over 100,000 rows of
an in-memory table of date serials (1900 to 2099), each query's count less
that of the same session without it.

    python3 bench/sql_instructions.py [--build-dir build] [--chronal LIBRARY]

Needs valgrind and the sqlite3 shell. Prints one Markdown table row:
Monate, abs, and their ratio. Python 3 standard library only.
"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile

ROOT = pathlib.Path(__file__).resolve().parent.parent
ROWS = 100_000
QUERIES = {"Monate": "SELECT sum(Monate(a, b, 0)) FROM t;", "abs": "SELECT sum(abs(a - b)) FROM t;"}


def session(extension, chronal, query):
    # Serials 2 to 73050 (1900-01-01 to 2099-12-31), spread by a fixed
    # multiplicative step, as INTEGER: the benchmark's table.
    return "\n".join([
        f".load {extension}",
        f"SELECT addin_load('{chronal}');",
        "CREATE TABLE t(a INTEGER, b INTEGER);",
        f"WITH RECURSIVE c(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM c WHERE i < {ROWS})"
        " INSERT INTO t SELECT 2 + (i * 48271) % 73049, 2 + (i * 69621) % 73049 FROM c;",
        query, ""])


def instructions(script):
    with tempfile.TemporaryDirectory() as scratch:
        out = pathlib.Path(scratch) / "callgrind.out"
        done = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={out}",
                               "sqlite3", "-bail"], input=script, text=True,
                              capture_output=True, check=False)
        if done.returncode != 0 or "Error" in done.stderr:
            sys.exit(f"sql_instructions.py: the session failed:\n{done.stdout}{done.stderr}")
        found = re.search(r"^summary: (\d+)", out.read_text(), re.MULTILINE)
        if not found:
            sys.exit("sql_instructions.py: callgrind wrote no summary")
        return int(found.group(1))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build-dir", default=str(ROOT / "build"))
    parser.add_argument("--chronal", help="the add-in behind the extension (default: the build's"
                        " own), so that builds of the extension compare on one add-in")
    args = parser.parse_args()
    build = pathlib.Path(args.build_dir).resolve()
    extension = build / "sqlite" / "addin_sqlite"
    chronal = pathlib.Path(args.chronal or build / "chronal" / "libchronal.so").resolve()
    base = instructions(session(extension, chronal, ""))
    per_row = {name: (instructions(session(extension, chronal, q)) - base) / ROWS
               for name, q in QUERIES.items()}
    print("| `sum(Monate(a, b, 0))` | `sum(abs(a - b))` | ratio |")
    print("|---|---|---|")
    print(f"| {per_row['Monate']:,.0f} | {per_row['abs']:,.0f} | "
          f"{per_row['Monate'] / per_row['abs']:.2f}x |")


if __name__ == "__main__":
    main()
