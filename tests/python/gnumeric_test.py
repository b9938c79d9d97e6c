"""Gnumeric recalculates a workbook with the plugin that addin.gnumeric
writes, and every cell agrees with addinhost call for the same arguments:
each date function over a table of dates (month ends, leap days, years 0
and 1, ISO years of 52 and 53 weeks), and Rot13 of texts with umlauts.
Then two plugins side by side, a prefix, and the clash check.

ssconvert runs with a scratch HOME, so that no user setting or plugin of
the machine takes part.
"""

import concurrent.futures
import csv
import datetime
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import addin.gnumeric

CHRONAL = os.environ["CHRONAL_LIBRARY"]
HALFTURN = os.environ["HALFTURN_LIBRARY"]
TOOL = os.environ["ADDINHOST_TOOL"]
SSCONVERT = os.environ.get("SSCONVERT", "ssconvert")

DATES = [
    (0, 1, 1), (0, 2, 29), (0, 12, 31), (1, 1, 1), (1, 12, 31),   # years 0 and 1
    (1600, 2, 29), (1899, 12, 30), (1900, 1, 1), (1900, 2, 28),    # before Gnumeric's dates
    (1900, 3, 1), (1999, 12, 31), (2000, 1, 31), (2000, 2, 29),    # month ends, leap days
    (2000, 4, 30), (2001, 2, 28), (2004, 2, 29), (2004, 12, 31),
    (2015, 12, 31), (2018, 12, 31), (2019, 12, 30), (2020, 6, 1),  # ISO years of 52, 53 weeks
    (2021, 1, 3), (2026, 12, 31), (2100, 2, 28), (9999, 12, 31),
]
TEXTS = ["Grüße", "ÄÖÜ äöü ß", "Straße 13, Köln", "Hello, World!", "zZ aA"]
SINGLE = ["IstSchaltJahr", "TageImMonat", "TageImJahr", "WochenImJahr"]
DIFFERENCES = ["Wochen", "Monate", "Jahre"]


def serial(y, m, d):
    """Days since 1899-12-30 by Python's calendar; year 0 (a leap year) as
    year 4 moved back by the 1461 days of years 0 to 3."""
    if y == 0:
        return serial(4, m, d) - 1461
    return (datetime.date(y, m, d) - datetime.date(1899, 12, 30)).days


def iso(y, m, d):
    return f"{y:04}-{m:02}-{d:02}"


def tool_call(path, name, *args):
    out = subprocess.run([TOOL, "call", "--json", path, name, *args], capture_output=True,
                         text=True, encoding="utf-8", check=True).stdout
    return json.loads(out)["result"]


def recalc(sheet_rows, plugin_path):
    """The recalculated cells of a CSV sheet, as texts; ssconvert must end
    with status 0."""
    with tempfile.TemporaryDirectory() as scratch:
        sheet = os.path.join(scratch, "sheet.csv")
        result = os.path.join(scratch, "result.csv")
        with open(sheet, "w", encoding="utf-8", newline="") as f:
            csv.writer(f).writerows(sheet_rows)
        environment = dict(os.environ, HOME=scratch, GNUMERIC_PLUGIN_PATH=plugin_path)
        run = subprocess.run([SSCONVERT, "--recalc", "--import-encoding=UTF-8", sheet, result],
                             env=environment, capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            raise AssertionError(f"ssconvert ended with {run.returncode}: {run.stderr}")
        with open(result, encoding="utf-8", newline="") as f:
            return list(csv.reader(f))


def generate(output, *args, env=None):
    run = subprocess.run([sys.executable, "-m", "addin.gnumeric", *args, "--output", output],
                         capture_output=True, text=True, env=env)
    return run


class Recalculation(unittest.TestCase):
    def test_every_cell_agrees_with_the_tool(self):
        with tempfile.TemporaryDirectory() as plugins:
            run = generate(os.path.join(plugins, "addins"), CHRONAL, HALFTURN)
            self.assertEqual(run.returncode, 0, run.stderr)
            # Column A holds the dates: a date cell from 1900-03-01 on,
            # where Gnumeric's serials and the add-ins' agree, else the
            # serial as a number. Columns B on hold the formulas.
            rows, expected = [], []  # expected: (row, column, library, function, arguments)
            n = len(DATES)
            for i, date in enumerate(DATES):
                r = i + 1
                cell = iso(*date) if date >= (1900, 3, 1) else str(serial(*date))
                row = [cell]
                for name in SINGLE:
                    row.append(f"={name}(A{r})")
                    expected.append((i, len(row) - 1, CHRONAL, name, [iso(*date)]))
                other = DATES[(i + 7) % n]
                for name in DIFFERENCES:
                    for mode in (0, 1):
                        row.append(f"={name}(A{r},A{(i + 7) % n + 1},{mode})")
                        expected.append((i, len(row) - 1, CHRONAL, name,
                                         [iso(*date), iso(*other), str(mode)]))
                text = TEXTS[i % len(TEXTS)]
                row += [text, f"=Rot13({chr(ord('A') + len(row))}{r})"]
                expected.append((i, len(row) - 1, HALFTURN, "Rot13", [text]))
                rows.append(row)
            rows.append(["中", "=Rot13(A{})".format(n + 1)])

            cells = recalc(rows, plugins)
            with concurrent.futures.ThreadPoolExecutor(4) as pool:
                wants = list(pool.map(lambda e: tool_call(e[2], e[3], *e[4]), expected))
            for (r, c, _, name, args), want in zip(expected, wants):
                with self.subTest(cell=f"row {r + 1} column {c + 1}", function=name, args=args):
                    got = cells[r][c]
                    self.assertEqual(float(got) if isinstance(want, float) else got, want)
            self.assertEqual(cells[n][1], "#VALUE!")
            self.assertEqual(len(expected), n * 11)

    def test_a_number_into_a_text_parameter_is_its_text_as_gnumeric_writes_it(self):
        # Gnumeric's own UPPER is the oracle: ROT13 keeps digits, signs and
        # points, and turns the E of an exponent into R.
        numbers = ["123", "-7", "0", "1.5", "0.1", "=0.1+0.2", "1E+20", "1E-05", "2.5E-10",
                   "=2^60", "-0.000123"]
        with tempfile.TemporaryDirectory() as plugins:
            run = generate(os.path.join(plugins, "addins"), HALFTURN)
            self.assertEqual(run.returncode, 0, run.stderr)
            cells = recalc([[x, f"=Rot13(A{r})", f"=UPPER(A{r})"]
                            for r, x in enumerate(numbers, 1)], plugins)
        for x, (_, rotated, upper) in zip(numbers, cells):
            with self.subTest(number=x):
                self.assertEqual(rotated, upper.replace("E", "R"))

    def test_two_plugins_side_by_side_and_a_prefix(self):
        # Gnumeric 1.12.55 crashed on exit in its plugin shutdown when two
        # Python plugins were both used, the texts' first; each keeps itself
        # to the end of the process, so ssconvert ends cleanly in either order.
        with tempfile.TemporaryDirectory() as plugins:
            for name, library, prefix in [("dates", CHRONAL, "D_"), ("texts", HALFTURN, "")]:
                run = generate(os.path.join(plugins, name), library, "--prefix", prefix)
                self.assertEqual(run.returncode, 0, run.stderr)
            dates_first = recalc([["2000-01-31", "2000-02-29", "=D_Monate(A1,B1,1)",
                                   "=Rot13(\"Grüße\")", "=Monate(A1,B1,1)"]], plugins)
            self.assertEqual(dates_first[0][2:], ["1", "Teüßr", "#NAME?"])
            texts_first = recalc([["=Rot13(\"Grüße\")", "=D_Monate(C1,D1,1)", "2000-01-31",
                                   "2000-02-29"]], plugins)
            self.assertEqual(texts_first[0][:2], ["Teüßr", "1"])


class Generator(unittest.TestCase):
    def test_gnumerics_own_names_are_found(self):
        self.assertEqual(addin.gnumeric.gnumeric_knows(["SUM", "Monate", "rot13", "Date"]),
                         ["SUM", "Date"])

    def test_a_clash_stops_the_generator_and_names_the_function(self):
        with tempfile.TemporaryDirectory() as scratch:
            run = generate(os.path.join(scratch, "p"), CHRONAL, "--prefix", "Tage")
            self.assertEqual(run.returncode, 0, run.stderr)  # TageTageImJahr: no clash
            run = generate(os.path.join(scratch, "q"), CHRONAL, CHRONAL)
            self.assertEqual(run.returncode, 1)
            self.assertIn("Wochen is offered by both", run.stderr)
            # A second copy where Gnumeric would find both is refused, in
            # either order; writing a plugin again into its own folder is not.
            home = os.path.join(scratch, "home")
            env = dict(os.environ, HOME=home, GNUMERIC_PLUGIN_PATH=os.path.join(scratch, "s"))
            user = os.path.join(home, ".gnumeric", "1.12.55", "plugins")
            for first, second in [("s", user), (user, "s")]:
                with self.subTest(first=first):
                    shutil.rmtree(os.path.join(scratch, "s"), ignore_errors=True)
                    shutil.rmtree(home, ignore_errors=True)
                    for output in (first, first):
                        run = generate(os.path.join(scratch, output, "dates"), CHRONAL, "--id",
                                       "dates", env=env)
                        self.assertEqual(run.returncode, 0, run.stderr)
                    run = generate(os.path.join(scratch, second, "dates"), CHRONAL, "--id",
                                   "dates", env=env)
                    self.assertEqual(run.returncode, 1, run.stdout)
                    self.assertIn("would find the plugin dates twice", run.stderr)
                    self.assertFalse(os.path.exists(os.path.join(scratch, second, "dates")))
            run = generate(os.path.join(scratch, "r"), "no-such-addin.so")
            self.assertEqual(run.returncode, 1)
            self.assertIn("no-such-addin.so: cannot load", run.stderr)
            self.assertFalse(os.path.exists(os.path.join(scratch, "r")))


if __name__ == "__main__":
    unittest.main()
