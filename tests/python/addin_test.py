"""The addin Python module against the addinhost tool: loading, the
catalogue, calls, argument errors, columns and pickling.

Run by ctest with Debian's Python, the built package on PYTHONPATH and the
paths of the add-ins, the fixtures and the tool in the environment.
"""

import datetime
import json
import math
import multiprocessing
import os
import pathlib
import pickle
import shutil
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import addin

CHRONAL = os.environ["CHRONAL_LIBRARY"]
HALFTURN = os.environ["HALFTURN_LIBRARY"]
GOOD = os.environ["FIXTURE_GOOD"]
MISSING_EXPORT = os.environ["FIXTURE_MISSING_EXPORT"]
MANY_PARAMS = os.environ["FIXTURE_MANY_PARAMS"]
MIXED = os.environ["FIXTURE_MIXED"]
RENDEZVOUS = os.environ["FIXTURE_RENDEZVOUS"]
TOOL = os.environ["ADDINHOST_TOOL"]
# The plugin folder from the module's own folder, in the install layout.
PLUGIN_DIR = os.environ["ADDIN_PYTHON_PLUGIN_DIR"]


def tool(*args):
    """The tool's output, its error line without the "addinhost: " prefix,
    and its exit status."""
    r = subprocess.run([TOOL, *args], capture_output=True, text=True, encoding="utf-8")
    return r.stdout, r.stderr.strip().removeprefix("addinhost: "), r.returncode


def tool_result(path, name, *args):
    out, err, status = tool("call", "--json", path, name, *args)
    if status != 0:
        raise AssertionError(f"addinhost call {name} {args}: {err}")
    result = json.loads(out)["result"]
    # The tool writes NaN and the infinities as texts.
    return float(result) if result in ("NaN", "Infinity", "-Infinity") else result


class Loading(unittest.TestCase):
    def test_failures_raise_the_message_the_tool_prints(self):
        for path in ["no-such-folder/no-such-addin.so", MISSING_EXPORT]:
            with self.subTest(path=path):
                _, message, status = tool("list", path)
                self.assertNotEqual(status, 0)
                with self.assertRaises(addin.LoadError) as caught:
                    addin.load(path)
                self.assertEqual(str(caught.exception), message)
                self.assertIsInstance(caught.exception, OSError)

    def test_a_path_object_loads(self):
        lib = addin.load(pathlib.Path(CHRONAL))
        self.assertEqual(lib.path, CHRONAL)
        self.assertEqual(len(lib), 7)

    def test_numpy_stays_unloaded_until_a_column_is_passed(self):
        # Gnumeric's sub-interpreters can load numpy in one of them only.
        script = f"""
import datetime, sys
import addin
lib = addin.load({CHRONAL!r})
rot = addin.load({HALFTURN!r})
lib.Monate(datetime.date(2000, 1, 31), datetime.datetime(2000, 2, 29), 1)
lib.Monate(float("nan"), None, 0)
rot.Rot13("Grüße")
[f.parameters for f in lib.functions]
assert "numpy" not in sys.modules, "scalar calls imported numpy"
lib.Monate([1.0, 2.0], 40.0, 0)
assert "numpy" in sys.modules
"""
        subprocess.run([sys.executable, "-c", script], check=True)


class Readme(unittest.TestCase):
    def test_the_python_lines_of_the_first_five_minutes_print_what_they_say(self):
        root = pathlib.Path(__file__).resolve().parent.parent.parent
        if not (root / "build" / "chronal" / "libchronal.so").samefile(CHRONAL):
            self.skipTest("the README's lines name the build in build/")
        text = (root / "README.md").read_text(encoding="utf-8")
        section = text[text.index("## First five minutes"):]
        block = section[section.index("```python\n") + len("```python\n"):]
        block = block[:block.index("```")]
        printed = block.rsplit("# ", 1)[1].strip()  # the comment after the last line
        run = subprocess.run([sys.executable, "-c", block], cwd=root, capture_output=True,
                             text=True, env=dict(os.environ))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout.strip(), printed)


class LoadingByName(unittest.TestCase):
    """A name that is no file here is found as addinhost finds it: in the
    folders of ADDIN_PATH, then in the plugin folder of the module's own
    installation."""

    def setUp(self):
        self.scratch = tempfile.mkdtemp(prefix="addin_by_name_")
        self.addCleanup(shutil.rmtree, self.scratch)
        here = os.getcwd()
        self.addCleanup(os.chdir, here)

    def folder(self, *parts):
        path = os.path.join(self.scratch, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def test_names_are_found_in_the_folders_of_addin_path_as_the_tool_finds_them(self):
        # halfturn under chronal's file name in the first folder with a match.
        decoy = self.folder("second")
        shutil.copy(HALFTURN, os.path.join(decoy, os.path.basename(CHRONAL)))
        folders = [self.folder("empty"), "", decoy, os.path.dirname(CHRONAL),
                   os.path.dirname(HALFTURN)]
        # "chronal" is also a folder here: a folder is no add-in, the search goes on.
        os.chdir(self.folder("work"))
        self.folder("work", "chronal")
        with mock.patch.dict(os.environ, ADDIN_PATH=os.pathsep.join(folders)):
            for name, library in [("chronal", decoy), ("halfturn", os.path.dirname(HALFTURN))]:
                with self.subTest(name=name):
                    lib = addin.load(name)
                    listed, err, status = tool("list", "--json", name)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(lib.path, json.loads(listed)[0]["library"])
                    self.assertEqual(os.path.dirname(lib.path), library)
            self.assertEqual(addin.load("chronal").Rot13("abc"), "nop")
            self.assertEqual(addin.Library("halfturn").Rot13("abc"), "nop")

    def test_a_name_found_nowhere_raises_naming_every_file_tried(self):
        a, b = self.folder("a"), os.path.join(self.scratch, "b")
        os.chdir(self.folder("work"))
        self.folder("work", "nosuch")  # a folder of that name, which is no add-in
        with mock.patch.dict(os.environ, ADDIN_PATH=os.pathsep.join([a, b])):
            with self.assertRaises(addin.LoadError) as caught:
                addin.load("nosuch")
            _, tool_message, status = tool("list", "nosuch")
        message = str(caught.exception)
        tried = [os.path.join(".", "nosuch")] + [os.path.join(f, n) for f in (a, b)
                                                 for n in ("nosuch", "libnosuch.so")]
        head = "nosuch: cannot load: no such file or installed add-in; tried " + ", ".join(tried)
        self.assertTrue(message.startswith(head + ", "), message)
        # Last, the plugin folder of the module's installation.
        self.assertRegex(message[len(head):], r"^, (.+)/nosuch, \1/libnosuch\.so "
                                              r"\(ADDIN_PATH names more folders to search\)$")
        self.assertNotIn("directory", message)
        # The tool words it alike, its own plugin folder last.
        self.assertNotEqual(status, 0)
        self.assertTrue(tool_message.startswith(head + ", "), tool_message)

    def test_paths_and_files_here_are_taken_as_given(self):
        os.chdir(os.path.dirname(CHRONAL))
        with mock.patch.dict(os.environ, ADDIN_PATH=os.path.dirname(HALFTURN)):
            self.assertEqual(addin.load(os.path.basename(CHRONAL)).path,
                             os.path.basename(CHRONAL))
            with self.assertRaises(addin.LoadError) as caught:
                addin.load("no-such-folder/halfturn")
        self.assertNotIn("tried", str(caught.exception))

    def test_a_copy_of_the_module_finds_the_addins_of_its_own_install_tree(self):
        # The module's folder as deep in the tree as the plugin folder is
        # above it, so that both lie inside the scratch folder.
        depth = pathlib.PurePath(PLUGIN_DIR).parts.count("..")
        package = self.folder(*(["lib"] * depth))
        shutil.copytree(os.path.dirname(addin.__file__), os.path.join(package, "addin"),
                        ignore=shutil.ignore_patterns("__pycache__"))
        plugins = os.path.normpath(os.path.join(package, "addin", PLUGIN_DIR))
        os.makedirs(plugins, exist_ok=True)
        shutil.copy(CHRONAL, os.path.join(plugins, "libchronal.so"))
        script = "import addin; lib = addin.load('chronal'); print(lib.path, lib.WochenImJahr(43983))"
        env = {k: v for k, v in os.environ.items() if k != "ADDIN_PATH"}
        env["PYTHONPATH"] = package
        run = subprocess.run([sys.executable, "-c", script], cwd=self.scratch, env=env,
                             capture_output=True, text=True, check=False)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(run.stdout, os.path.join(plugins, "libchronal.so") + " 53.0\n")


class Catalogue(unittest.TestCase):
    def test_every_field_matches_the_tools_listing(self):
        for path in [CHRONAL, HALFTURN, GOOD]:
            listed, _, status = tool("list", "--json", path)
            self.assertEqual(status, 0)
            want = json.loads(listed)[0]["functions"]
            got = addin.load(path).functions
            self.assertEqual(len(got), len(want))
            for f, w in zip(got, want):
                with self.subTest(path=path, function=w["displayName"]):
                    self.assertEqual(f.display_name, w["displayName"])
                    self.assertEqual(f.export_name, w["exportName"])
                    self.assertEqual(f.description, w["description"])
                    self.assertEqual(f.kinds, [w["result"]] + [p["kind"] for p in w["parameters"]])
                    self.assertEqual([(p.name, p.description, p.kind) for p in f.parameters],
                                     [(p["name"], p["description"], p["kind"])
                                      for p in w["parameters"]])

    def test_texts_are_decoded_from_iso_8859_1(self):
        chronal = addin.load(CHRONAL)
        self.assertEqual(chronal.Monate.parameters[0].description,
                         "Jüngeres Datum für die Monatsdifferenz")
        self.assertEqual(addin.load(GOOD)["länge"].display_name, "Länge")

    def test_lookup_by_display_name_ignoring_case_by_export_name_and_as_attribute(self):
        chronal = addin.load(CHRONAL)
        for name in ["Monate", "MONATE", "VyDate_GetDiffMonths"]:
            self.assertEqual(chronal[name].export_name, "VyDate_GetDiffMonths")
        self.assertEqual(chronal.monate.display_name, "Monate")
        self.assertIn("Jahre", chronal)
        self.assertNotIn("Tage", chronal)

    def test_functions_are_python_objects_with_the_catalogues_help(self):
        import pydoc

        chronal = addin.load(CHRONAL)
        self.assertEqual(chronal["monate"], chronal.Monate)
        self.assertEqual(hash(chronal["VyDate_GetDiffMonths"]), hash(chronal.Monate))
        self.assertNotEqual(chronal.Monate, chronal.Jahre)
        self.assertEqual(len({chronal.Monate, chronal["MONATE"], chronal.Jahre}), 2)
        self.assertTrue({"Monate", "WochenImJahr", "functions"} <= set(dir(chronal)))
        for f in chronal.functions:
            with self.subTest(function=f.display_name):
                for text in [f.display_name, f.description] + [
                        f"{p.name} ({p.kind}): {p.description}" for p in f.parameters]:
                    self.assertIn(text, f.__doc__)
                    self.assertIn(text, pydoc.render_doc(f, renderer=pydoc.plaintext))

    def test_an_unknown_name_raises_the_tools_message(self):
        chronal = addin.load(CHRONAL)
        _, message, status = tool("call", CHRONAL, "Tage", "1")
        self.assertEqual(status, 2)
        with self.assertRaises(KeyError) as caught:
            chronal["Tage"]
        self.assertEqual(caught.exception.args[0], message)
        with self.assertRaises(AttributeError):
            chronal.Tage
        with self.assertRaises(AttributeError):
            chronal._private


def serial(d):
    """Days since 1899-12-30, by Python's own calendar."""
    return (d - datetime.date(1899, 12, 30)).days


class Calls(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chronal = addin.load(CHRONAL)
        cls.halfturn = addin.load(HALFTURN)

    def test_every_kind_of_number_gives_what_the_tool_gives(self):
        import numpy as np

        d = datetime.date
        cases = [
            # (function, Python arguments, the tool's arguments)
            ("Monate", (d(2000, 1, 31), d(2000, 2, 29), 0), ("2000-01-31", "2000-02-29", "0")),
            ("Monate", (d(2000, 1, 31), d(2000, 2, 29), 1), ("2000-01-31", "2000-02-29", "1")),
            ("Monate", (datetime.datetime(2000, 1, 31, 23, 59), serial(d(2000, 2, 29)), 0.0),
             ("2000-01-31", "2000-02-29", "0")),
            ("Jahre", (np.datetime64("0000-02-29"), np.datetime64("2024-02-28T18:00"), 0),
             ("0000-02-29", "2024-02-28", "0")),
            ("Wochen", (np.int64(36526), np.float32(36540.5), True), ("36526", "36540.5", "1")),
            ("WochenImJahr", (d(2020, 6, 1),), ("2020-06-01",)),
            ("IstSchaltJahr", (np.datetime64("1900-03-01"),), ("1900-03-01",)),
            ("TageImMonat", (-693593,), ("-693593",)),
        ]
        for name, args, texts in cases:
            with self.subTest(name=name, args=args):
                self.assertEqual(self.chronal[name](*args), tool_result(CHRONAL, name, *texts))
        self.assertEqual(self.chronal.Monate(d(2000, 1, 31), d(2000, 2, 29), 0), 0.0)
        self.assertEqual(self.chronal.Monate(d(2000, 1, 31), d(2000, 2, 29), 1), 1.0)

    def test_text_goes_in_and_out_as_str(self):
        for text in ["Grüße", "ÄÖÜ äöü ß 2000", ""]:
            with self.subTest(text=text):
                self.assertEqual(self.halfturn.Rot13(text), tool_result(HALFTURN, "Rot13", text))
        self.assertEqual(self.halfturn.Rot13("Grüße"), "Teüßr")

    def test_none_is_a_null_argument(self):
        self.assertEqual(self.halfturn.Rot13(None), "")
        self.assertIsInstance(self.chronal.Monate(None, None, None), float)

    def test_nan_and_nat_give_nan_without_a_call(self):
        import numpy as np
        import pandas as pd

        for missing in [float("nan"), np.datetime64("NaT"), pd.NaT, np.float64("nan")]:
            with self.subTest(missing=missing):
                self.assertTrue(math.isnan(self.chronal.Monate(missing, 36526, 0)))
                self.assertTrue(math.isnan(self.chronal.TageImJahr(missing)))

    def test_missing_values_are_one_rule_for_numbers_and_texts_scalar_or_column(self):
        import numpy as np
        import pandas as pd

        # NaN, NaT and pd.NA are missing wherever they stand: no call, and
        # NaN (a Number result) or None (a Text result); None in a column too.
        for missing in [float("nan"), pd.NA, np.float64("nan")]:
            with self.subTest(missing=missing):
                self.assertIsNone(self.halfturn.Rot13(missing))
                self.assertEqual(self.halfturn.Rot13(["abc", missing]), ["nop", None])
                self.assertTrue(math.isnan(self.chronal.Monate(missing, 36526, 0)))
        got = self.chronal.TageImMonat(pd.array([36557, None], dtype="Int64"))
        self.assertEqual(got[0], 29.0)
        self.assertTrue(math.isnan(got[1]))
        self.assertEqual(self.halfturn.Rot13(pd.Series(["Grüße", None], dtype="string")),
                         ["Teüßr", None])


class ArgumentErrors(unittest.TestCase):
    def test_the_wrong_count_raises_type_error_with_the_signature(self):
        _, message, status = tool("call", CHRONAL, "Monate", "1", "2")
        self.assertEqual(status, 2)
        self.assertIn("Monate(Datum 1; Datum 2; Art)", message)
        with self.assertRaises(TypeError) as caught:
            addin.load(CHRONAL).Monate(1, 2)
        self.assertEqual(str(caught.exception), message)

    def test_a_character_outside_iso_8859_1_raises_value_error_naming_it(self):
        for path, name, text in [(GOOD, "Gross", "20 €"), (HALFTURN, "Rot13", "中文")]:
            with self.subTest(text=text):
                _, message, status = tool("call", path, name, text)
                self.assertEqual(status, 2)
                with self.assertRaises(ValueError) as caught:
                    addin.load(path)[name](text)
                self.assertEqual(str(caught.exception), message)
        self.assertNotIn("looks like ISO 8859-1", message)

    def test_texts_the_protocol_cannot_carry_raise_value_error_whole(self):
        rot13 = addin.load(HALFTURN).Rot13
        # A lone surrogate is no character; a NUL would end the text early.
        for text, shown in [("a\ud800b", "U+D800"), ("\udfffx", "U+DFFF"),
                            ("ab\0cd", "ab\\0cd")]:
            for argument in [text, [text]]:
                with self.subTest(text=text, argument=type(argument)):
                    with self.assertRaises(ValueError) as caught:
                        rot13(argument)
                    message = str(caught.exception)
                    self.assertTrue(message.startswith("argument 1 of Rot13 (Text): "), message)
                    self.assertIn(shown, message)
                    self.assertNotIn("\0", message)
        with self.assertRaises(ValueError) as caught:
            rot13("ab\0cd")
        self.assertRegex(str(caught.exception), r'"ab\\0cd" .{10,}')

    def test_a_value_of_the_wrong_type_raises_type_error_naming_the_argument(self):
        chronal, halfturn = addin.load(CHRONAL), addin.load(HALFTURN)
        cases = [
            (chronal.Monate, ("2000-01-31", 1, 0), "argument 1 of Monate (Datum 1): a Number", "str"),
            (chronal.Monate, (1, 2, b"0"), "argument 3 of Monate (Art): a Number", "bytes"),
            (halfturn.Rot13, (13,), "argument 1 of Rot13 (Text): a Text takes str", "int"),
            (chronal.Monate, ([1, 2], [datetime.timedelta(1)], 0), "argument 2", "timedelta"),
        ]
        for f, args, start, type_name in cases:
            with self.subTest(args=args):
                with self.assertRaises(TypeError) as caught:
                    f(*args)
                self.assertTrue(str(caught.exception).startswith(start), caught.exception)
                self.assertIn(type_name, str(caught.exception))

    def test_more_arguments_than_the_host_can_pass_raise_value_error(self):
        many = addin.load(MANY_PARAMS).functions[0]
        with self.assertRaisesRegex(ValueError, "more than 7 arguments"):
            many(*range(9))
        # Seven are the most, and are passed: on values and on columns.
        seven = addin.load(MIXED).Sieben
        self.assertEqual(seven(1, 2, 3, 4, 5, 6, 7), 28)
        self.assertEqual(list(seven([1, 10], 2, 3, 4, 5, 6, 7)), [28, 37])

    def test_an_int_beyond_float_raises_overflow_error(self):
        with self.assertRaises(OverflowError):
            addin.load(CHRONAL).TageImJahr(10**400)


class Columns(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.chronal = addin.load(CHRONAL)
        cls.halfturn = addin.load(HALFTURN)

    def test_arguments_broadcast_as_numpy_and_each_cell_is_the_scalar_call(self):
        import numpy as np

        starts = np.array(["2000-01-31", "2000-02-29", "1999-12-31"], dtype="datetime64[D]")
        ends = [datetime.date(2000, 2, 29), datetime.date(2001, 3, 1)]
        modes = np.array([[0], [1]])[:, :, None]  # shape (2, 1, 1)
        got = self.chronal.Monate(starts[:, None], ends, modes)
        self.assertEqual(got.dtype, np.float64)
        self.assertEqual(got.shape, (2, 3, 2))
        for m in range(2):
            for i in range(3):
                for j in range(2):
                    self.assertEqual(got[m, i, j],
                                     self.chronal.Monate(starts[i], ends[j], m), (m, i, j))
        with self.assertRaises(ValueError):
            self.chronal.Monate(starts, ends, 0)  # shapes (3,) and (2,)

    def test_nan_nat_and_none_in_a_column_give_nan(self):
        import numpy as np

        dates = np.array(["2000-01-31", "NaT", "2000-03-31"], dtype="datetime64[ns]")
        got = self.chronal.Monate(dates, [36556.0, 36585.0, float("nan")], 1)
        self.assertEqual(got[0], self.chronal.Monate(dates[0], 36556.0, 1))
        self.assertTrue(np.isnan(got[1]) and np.isnan(got[2]))
        objects = self.chronal.TageImMonat([datetime.date(2000, 2, 1), None, 60])
        self.assertEqual(objects[0], 29.0)
        self.assertTrue(np.isnan(objects[1]))

    def test_a_datetime_counts_as_the_day_it_falls_on_in_every_unit(self):
        import numpy as np

        # Around midnights where the month changes, before and after 1970.
        for midnight in ["2000-03-01", "1970-01-01", "1900-03-01", "0001-01-01"]:
            for unit in ["ns", "us", "s", "m", "h", "D", "M", "Y"]:
                if unit == "ns" and midnight < "1678":
                    continue  # beyond datetime64[ns]
                with self.subTest(midnight=midnight, unit=unit):
                    day = np.datetime64(midnight, unit)
                    ticks = np.array([day - 1, day, day + 1])
                    want = [self.chronal.TageImMonat(t.astype("datetime64[D]"))
                            for t in ticks]
                    self.assertEqual(list(self.chronal.TageImMonat(ticks)), want)
        before = np.datetime64("2000-02-29T23:59:59.999999999")
        self.assertEqual(list(self.chronal.TageImMonat(np.array([before, before + 1]))),
                         [29.0, 31.0])

    def test_long_datetime_columns_match_their_serials(self):
        import numpy as np

        # More rows than one block of the column loop, a NaT past the first
        # block, and a single date read by every row.
        days = np.arange(-40000, 60000, 97, dtype=np.int64)  # days since 1970-01-01
        dates = days.astype("datetime64[D]").astype("datetime64[s]")
        serials = days.astype(np.float64) + 25569  # 1970-01-01 is serial 25569
        dates[700], serials[700] = np.datetime64("NaT"), np.nan
        single = np.datetime64("2000-02-29")
        got = self.chronal.Monate(dates, single, 1)
        want = self.chronal.Monate(serials, 36585.0, 1)
        self.assertGreater(len(got), 1000)
        np.testing.assert_array_equal(got, want)
        self.assertTrue(np.isnan(got[700]))

    def test_text_columns_give_lists_of_str(self):
        import numpy as np

        self.assertEqual(self.halfturn.Rot13(["Grüße", None, "abc", float("nan")]),
                         ["Teüßr", None, "nop", None])
        self.assertEqual(self.halfturn.Rot13(np.array([["ab"], ["cd"]])), [["no"], ["pq"]])
        with self.assertRaisesRegex(ValueError, r"argument 1 of Rot13 \(Text\): \"€\" holds"):
            self.halfturn.Rot13(["a", "€"])

    def test_threads_call_one_library_at_once(self):
        import concurrent.futures

        import numpy as np

        # The loops run without the GIL, so these overlap.
        chunks = [np.arange(20000.0) + 1000 * k for k in range(8)]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            months = list(pool.map(lambda a: self.chronal.Monate(a, a[::-1], 1), chunks))
            texts = list(pool.map(lambda k: self.halfturn.Rot13([f"Grüße {k}"] * 5000), range(8)))
        for a, got in zip(chunks, months):
            np.testing.assert_array_equal(got, self.chronal.Monate(a, a[::-1], 1))
        for k, got in enumerate(texts):
            self.assertEqual(got, [f"Teüßr {k}"] * 5000)

    def test_another_python_thread_runs_while_a_column_call_runs(self):
        import threading

        import numpy as np

        # Warten returns 1 once Freigeben is called, 0 after 60 s without it.
        # The other thread can only call it if the column call lets go of
        # the GIL: it waits until the call has begun, counts in Python, then
        # releases it. No timing: a loaded machine only makes it slower.
        lib = addin.load(RENDEZVOUS)
        counted = []
        done = threading.Event()

        def other():
            while lib.Wartet() == 0:
                if done.is_set():
                    return
            count = 0
            while count < 1000:
                count += 1
            counted.append(count)
            lib.Freigeben()

        thread = threading.Thread(target=other)
        thread.start()
        got = lib.Warten(np.zeros(100000))
        done.set()
        thread.join()
        self.assertEqual(counted, [1000])
        np.testing.assert_array_equal(got, np.ones(100000))

    def test_pandas_series_and_datetime64_columns(self):
        import numpy as np
        import pandas as pd

        frame = pd.DataFrame({
            "start": pd.to_datetime(["2000-01-31", "2004-02-29", None, "1999-12-31 18:30"]),
            "end": pd.to_datetime(["2000-02-29", "2005-02-28", "2001-01-01", "2000-12-31"]),
        })
        got = self.chronal.Jahre(frame.start, frame.end, 0)
        want = [tool_result(CHRONAL, "Jahre", "2000-01-31", "2000-02-29", "0"),
                tool_result(CHRONAL, "Jahre", "2004-02-29", "2005-02-28", "0"),
                float("nan"),
                tool_result(CHRONAL, "Jahre", "1999-12-31", "2000-12-31", "0")]
        np.testing.assert_array_equal(got, want)
        frame["weeks"] = self.chronal.WochenImJahr(frame.end)
        self.assertEqual(list(frame.weeks),
                         [tool_result(CHRONAL, "WochenImJahr", d)
                          for d in ["2000-02-29", "2005-02-28", "2001-01-01", "2000-12-31"]])


def months_in_child(chunk):
    fn, a, b = chunk
    return fn(a, b, 0)


class Pickling(unittest.TestCase):
    def test_library_and_function_pickle_by_path_and_name(self):
        chronal = addin.load(CHRONAL)
        lib = pickle.loads(pickle.dumps(chronal))
        self.assertEqual(os.path.realpath(lib.path), os.path.realpath(CHRONAL))
        here = os.getcwd()
        try:
            os.chdir(os.path.dirname(CHRONAL))
            relative = [pickle.dumps(addin.load(os.path.join(".", os.path.basename(CHRONAL)))),
                        pickle.dumps(addin.load(os.path.basename(CHRONAL)))]
        finally:
            os.chdir(here)
        for p in relative:  # unpickled elsewhere: the path was made absolute
            self.assertEqual(os.path.realpath(pickle.loads(p).path), os.path.realpath(CHRONAL))
        fn = pickle.loads(pickle.dumps(chronal.Monate))
        self.assertEqual(fn.export_name, "VyDate_GetDiffMonths")
        self.assertEqual(fn(36556, 36585, 1), 1.0)

    def test_functions_travel_to_fresh_worker_processes(self):
        import numpy as np

        fn = addin.load(CHRONAL).Monate
        a = np.arange(30000.0, 30000.0 + 4000)
        b = a[::-1].copy()
        chunks = [(fn, a[i:i + 1000], b[i:i + 1000]) for i in range(0, 4000, 1000)]
        with multiprocessing.get_context("spawn").Pool(2) as pool:
            parts = pool.map(months_in_child, chunks)
        np.testing.assert_array_equal(np.concatenate(parts), fn(a, b, 0))


if __name__ == "__main__":
    unittest.main()
