"""The SQLite extension in the clients people use: the sqlite3 shell running a
script, and Python's sqlite3 module with enable_load_extension.

Run: python3 addin_sqlite_test.py EXTENSION CHRONAL HALFTURN SHELL
"""

import os
import sqlite3
import subprocess
import sys
import threading
import unittest

EXTENSION, CHRONAL, HALFTURN, SHELL = sys.argv[1:5]
HERE = os.path.dirname(os.path.abspath(__file__))


def connect():
    """A connection with the extension and both add-ins loaded, the Python way."""
    db = sqlite3.connect(":memory:", check_same_thread=False)
    db.enable_load_extension(True)
    db.load_extension(EXTENSION)
    db.execute("SELECT addin_load(?), addin_load(?)", (CHRONAL, HALFTURN))
    return db


class Shell(unittest.TestCase):
    def test_session_prints_what_it_should(self):
        with open(os.path.join(HERE, "addin_sqlite_session.sql"), encoding="utf-8") as f:
            script = f.read()
        script = (script.replace("@EXTENSION@", os.path.splitext(EXTENSION)[0])
                  .replace("@CHRONAL@", CHRONAL).replace("@HALFTURN@", HALFTURN))
        with open(os.path.join(HERE, "addin_sqlite_session.out"), encoding="utf-8") as f:
            expected = f.read()
        run = subprocess.run([SHELL, ":memory:"], input=script, capture_output=True,
                             encoding="utf-8", check=False, timeout=120)
        self.assertEqual(run.stdout, expected)
        self.assertIn('Monate(): argument 1 is neither a number nor a date: "2000-02-30" '
                      "is not a date: day 30 (01 to 29 expected in that month)", run.stderr)


class Python(unittest.TestCase):
    def setUp(self):
        self.db = connect()

    def tearDown(self):
        self.db.close()

    def scalar(self, sql, *args):
        return self.db.execute(sql, args).fetchone()[0]

    def error(self, sql, *args):
        with self.assertRaises(sqlite3.Error) as caught:
            self.db.execute(sql, args).fetchall()
        return str(caught.exception)

    def test_values_cross_in_both_directions(self):
        cases = [
            ("SELECT Monate(?, ?, 0)", ("2000-01-31", "2000-02-29"), 0),
            ("SELECT Monate(?, ?, 1)", ("2000-01-31", "2000-02-29"), 1),
            ("SELECT Monate(?, ?, 1)", (36556, 36585.5), 1),
            ("SELECT Jahre(?, ?, ?)", ("1999-06-15", "2001-06-14", 0), 1),
            ("SELECT TageImJahr(?)", ("12000-06-01",), 366),
            ("SELECT Rot13(?)", ("Grüße 2000",), "Teüßr 2000"),
            ("SELECT Rot13(?)", (None,), None),
            ("SELECT Rot13(?)", (1.5,), "1.5"),
        ]
        for sql, args, want in cases:
            with self.subTest(sql=sql, args=args):
                got = self.scalar(sql, *args)
                self.assertEqual(got, want)
                self.assertIs(type(got), type(want))

    def test_rot13_on_every_latin1_character(self):
        text = "".join(chr(c) for c in range(1, 256))
        plain = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
        rotated = "NOPQRSTUVWXYZABCDEFGHIJKLMnopqrstuvwxyzabcdefghijklm"
        self.assertEqual(self.scalar("SELECT Rot13(?)", text),
                         text.translate(str.maketrans(plain, rotated)))

    def test_errors(self):
        cases = [
            ("SELECT Monate(?, 0, 0)", ("2000-02-30",), "Monate(): argument 1 is neither"),
            ("SELECT Monate(0, ?, 0)", (b"\x01",), "Monate(): argument 2 is a BLOB"),
            ("SELECT Rot13(?)", ("\u20ac",), "Rot13(): argument 1 holds"),
            ("SELECT Wochen(1, 2, 3, 4)", (), "wrong number of arguments to function Wochen()"),
            ("SELECT addin_load(?)", ("no/such/addin.so",), "no/such/addin.so: cannot load:"),
        ]
        for sql, args, want in cases:
            with self.subTest(sql=sql):
                self.assertIn(want, self.error(sql, *args))

    def test_load_refused_once_extension_loading_is_off(self):
        db = sqlite3.connect(":memory:")
        db.enable_load_extension(True)
        db.load_extension(EXTENSION)
        db.enable_load_extension(False)
        with self.assertRaises(sqlite3.Error) as caught:
            db.execute("SELECT addin_load(?)", (CHRONAL,))
        self.assertIn("extension loading is disabled", str(caught.exception))
        db.close()

    def test_load_refused_from_a_view(self):
        self.db.execute(f"CREATE VIEW v AS SELECT addin_load('{HALFTURN}')")
        self.assertIn("unsafe use of addin_load()", self.error("SELECT * FROM v"))

    def test_null_in_null_out_and_arguments_left_out(self):
        # A missing date must not turn into a plausible number.
        for sql, args in [("SELECT Monate(?, ?, 0)", ("2000-01-01", None)),
                          ("SELECT TageImMonat(?)", (None,)), ("SELECT Rot13(?)", (None,)),
                          ("SELECT Jahre(?, ?, ?)", ("2000-01-01", "2001-01-01", None))]:
            with self.subTest(sql=sql, args=args):
                self.assertIsNone(self.scalar(sql, *args))
        # Left out at the end: the add-in's own value for a missing argument,
        # which for Art is the interval.
        self.assertEqual(self.scalar("SELECT Monate('2000-01-31', '2000-02-29')"), 0)
        self.assertEqual(self.scalar("SELECT Monate('2000-01-31', '2000-02-29', 1)"), 1)
        self.assertEqual(self.scalar("SELECT Rot13()"), "")

    def test_numbers_written_as_text_as_a_csv_import_leaves_them(self):
        self.db.execute("CREATE TABLE imported(day TEXT)")
        self.db.executemany("INSERT INTO imported VALUES(?)",
                            [("45000",), ("45000.75",), (" 36557 ",), ("2000-02-01",)])
        self.assertEqual([r[0] for r in self.db.execute(
            "SELECT TageImMonat(day) FROM imported ORDER BY rowid")], [31, 31, 29, 29])
        self.assertIn("is neither a number nor a date", self.error("SELECT TageImMonat('45k')"))

    def test_loading_twice_is_harmless(self):
        for _ in range(2):
            self.db.load_extension(EXTENSION)
            self.assertEqual(self.scalar("SELECT addin_load(?)", CHRONAL), 7)
            self.assertEqual(self.scalar("SELECT addin_load(?)", HALFTURN), 1)
            self.assertEqual(self.scalar("SELECT count(*) FROM addin_catalogue"), 8)
            self.assertEqual(self.scalar("SELECT Monate('2000-01-31', '2000-02-29', 1)"), 1)

    def test_two_threads_two_connections(self):
        sql = ("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 9999) "
               "SELECT sum(Monate(i * 37, i * 11, i % 2) + WochenImJahr(i * 13)) FROM n")
        want = self.scalar(sql)
        results = []

        def work():
            db = connect()
            results.extend(db.execute(sql).fetchone()[0] for _ in range(5))
            db.close()

        threads = [threading.Thread(target=work) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        self.assertEqual(results, [want] * 10)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
