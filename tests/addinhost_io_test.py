"""addinhost's input and output as a shell user meets them: unreadable and
oversized @ arguments, a full disk, byte-exact round trips through files and
pipes, --json on every failure, the check filter, and a child that dies with
the tool. POSIX only (it uses /dev/full, /proc and sh).

Run: python3 addinhost_io_test.py TOOL CHRONAL HALFTURN FIXTURE_DIR
"""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import time
import unittest

TOOL, CHRONAL, HALFTURN, FIXTURES = sys.argv[1:5]
GOOD = os.path.join(FIXTURES, "libfixture_good.so")
HANG = os.path.join(FIXTURES, "libfixture_hang.so")
COUNTER = os.path.join(FIXTURES, "libfixture_counter.so")

# Generous: the tool may run under a sanitizer on a loaded machine.
WAIT = 300


def tool(*args, **kwargs):
    return subprocess.run([TOOL, *args], capture_output=True, timeout=WAIT, check=False, **kwargs)


def rot13(data):
    """ROT13 on bytes: only the 52 ASCII letters move."""
    plain = b"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
    rotated = b"NOPQRSTUVWXYZABCDEFGHIJKLMnopqrstuvwxyzabcdefghijklm"
    return data.translate(bytes.maketrans(plain, rotated))


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()

    def tearDown(self):
        self.dir.cleanup()

    def path(self, name, data=None):
        p = os.path.join(self.dir.name, name)
        if data is not None:
            with open(p, "wb") as f:
                f.write(data)
        return p

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()


class NoSilentFailure(Scratch):
    def test_unreadable_at_argument_is_a_usage_error(self):
        cases = [(self.dir.name, "Is a directory"),
                 (self.path("missing"), "No such file or directory")]
        if os.path.exists("/proc/self/mem"):
            cases.append(("/proc/self/mem", "Input/output error"))
        for path, reason in cases:
            with self.subTest(path=path):
                r = tool("call", HALFTURN, "Rot13", "@" + path)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertEqual(r.stdout, b"")
                self.assertIn(f"cannot read the file {path}: {reason}".encode(), r.stderr)

    def test_a_failed_write_is_a_failure(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        commands = [("call", HALFTURN, "Rot13", "abc"), ("call", "--json", CHRONAL, "Monate",
                                                         "0", "1", "0"),
                    ("list", CHRONAL), ("check", "--iterations", "5", GOOD),
                    ("check", "--list-tests"), ("--help",)]
        for args in commands:
            with self.subTest(args=args), open("/dev/full", "wb") as full:
                r = subprocess.run([TOOL, *args], stdout=full, stderr=subprocess.PIPE,
                                   timeout=WAIT, check=False)
                self.assertEqual(r.returncode, 1, r.stderr)
                # Said once, with its reason.
                self.assertEqual(r.stderr,
                                 b"addinhost: cannot write the output: No space left on device\n")

    def test_at_input_has_a_limit_and_16_mib_pass(self):
        big = b"Abc xyZ\xc3\xbc\n" * (16 * 1024 * 1024 // 10)
        r = tool("call", "--raw", HALFTURN, "Rot13", "@-", input=big)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stdout, rot13(big))
        for source in ("/dev/zero", "-"):
            with self.subTest(source=source):
                if source == "-":
                    # A producer that never ends.
                    producer = subprocess.Popen(["yes"], stdout=subprocess.PIPE)
                    r = subprocess.run([TOOL, "call", HALFTURN, "Rot13", "@-"],
                                       stdin=producer.stdout, capture_output=True, timeout=WAIT,
                                       check=False)
                    producer.kill()
                    producer.wait()
                    producer.stdout.close()
                else:
                    r = tool("call", HALFTURN, "Rot13", "@" + source)
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(b"more than 256 MiB, the most an @ argument reads", r.stderr)

    def test_at_input_of_exactly_256_mib_passes_and_one_byte_more_does_not(self):
        path = self.path("limit.txt")
        with open(path, "wb") as f:
            for _ in range(256):
                f.write(b"a" * (1 << 20))
        r = tool("call", "--in-process", GOOD, "L\u00e4nge", "@" + path)
        self.assertEqual((r.returncode, r.stdout), (0, b"268435456\n"), r.stderr)
        with open(path, "ab") as f:
            f.write(b"a")
        r = tool("call", "--in-process", GOOD, "L\u00e4nge", "@" + path)
        self.assertEqual(r.returncode, 2, r.stderr)
        self.assertIn(b"holds more than 256 MiB, the most an @ argument reads", r.stderr)


class RoundTrip(Scratch):
    # Every byte but NUL, and a last line without its newline.
    LATIN1 = bytes(range(1, 256)) * 3 + "Grüße\nohne Zeilenende".encode("latin-1")
    UTF8 = "Grüße, ½ × ÿ\r\nLetzte Zeile ohne Umbruch".encode()

    def test_files_round_trip_byte_for_byte(self):
        for name, data, options in [("latin1", self.LATIN1, ["--encoding", "latin1"]),
                                    ("utf8", self.UTF8, [])]:
            with self.subTest(encoding=name):
                source = self.path(name + ".in", data)
                for step, (i, o) in enumerate([(source, "mid"), (self.path("mid"), "back")]):
                    with open(self.path(o), "wb") as out:
                        r = subprocess.run([TOOL, "call", "--raw", *options, HALFTURN, "Rot13",
                                            "@" + i], stdout=out, stderr=subprocess.PIPE,
                                           timeout=WAIT, check=False)
                    self.assertEqual(r.returncode, 0, (step, r.stderr))
                self.assertEqual(self.read("mid"), rot13(data))
                cmp = subprocess.run(["cmp", source, self.path("back")], capture_output=True,
                                     check=False)
                self.assertEqual(cmp.returncode, 0, cmp.stdout)

    def test_pipes_round_trip_byte_for_byte(self):
        for name, data, encoding in [("latin1", self.LATIN1, "latin1"),
                                     ("utf8", self.UTF8, "utf-8")]:
            with self.subTest(encoding=name):
                source = self.path(name + ".in", data)
                script = ('"$1" call --raw --encoding "$3" "$2" Rot13 @- < "$4" | '
                          '"$1" call --raw --encoding "$3" "$2" Rot13 @- | cmp - "$4"')
                r = subprocess.run(["sh", "-c", script, "sh", TOOL, HALFTURN, encoding, source],
                                   capture_output=True, timeout=WAIT, check=False)
                self.assertEqual(r.returncode, 0, r.stdout + r.stderr)

    def test_without_raw_a_newline_follows_and_latin1_is_refused(self):
        r = tool("call", HALFTURN, "Rot13", "abc")
        self.assertEqual((r.returncode, r.stdout), (0, b"nop\n"))
        r = tool("call", HALFTURN, "Rot13", "@" + self.path("l", b"\xfc"))
        self.assertEqual(r.returncode, 2)
        self.assertIn(b"looks like ISO 8859-1", r.stderr)

    def test_option_mistakes(self):
        cases = [(["call", "--raw", "--json", HALFTURN, "Rot13", "a"], "exclude each other"),
                 (["call", "--encoding", "ebcdic", HALFTURN, "Rot13", "a"],
                  "--encoding ebcdic: utf-8 or latin1 expected"),
                 (["list", "--raw", HALFTURN], "options of call only"),
                 (["call", "--encoding", "latin1", HALFTURN, "Rot13", "@-"], "NUL byte")]
        for args, message in cases:
            with self.subTest(args=args):
                r = tool(*args, input=b"a\0b")
                self.assertEqual(r.returncode, 2, r.stderr)
                self.assertIn(message.encode(), r.stderr)


class CallJson(Scratch):
    def test_every_failure_prints_one_document_with_error(self):
        cases = [
            ([CHRONAL, "Monate", "2021-02-30", "0", "0"], 2, "day 30 (01 to 28 expected"),
            ([CHRONAL, "Monate", "1"], 2, "Monate takes 3 arguments, not 1"),
            ([CHRONAL, "Monats", "1", "2", "3"], 2, 'no function "Monats"'),
            ([CHRONAL, "Monate", "@" + self.dir.name, "1", "2"], 2, "Is a directory"),
            ([HALFTURN, "Rot13", "€"], 2, "ISO 8859-1 cannot hold"),
            ([self.path("nothing.so"), "Monate"], 1, "cannot load"),
            ([HANG, "Doppelt", "1", "--timeout", "500"], 1, ""),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                r = tool("call", "--json", *args)
                self.assertEqual(r.returncode, status, r.stderr)
                document = json.loads(r.stdout)
                self.assertIn(message, document["error"])
                self.assertNotIn("result", document)
                self.assertEqual(document["library"], args[0])


class Arguments(Scratch):
    def test_white_space_length_underflow_and_nan(self):
        echoed = self.path("date.txt", b"2000-02-01\n")
        self.assertEqual(tool("call", CHRONAL, "TageImMonat", "@" + echoed).stdout, b"29\n")
        self.assertEqual(tool("call", CHRONAL, "TageImMonat", " \t45000\r\n").stdout, b"31\n")
        # 1e-400 is 0, the serial of 1899-12-30: 31 days in December.
        r = tool("call", "--json", CHRONAL, "TageImMonat", "1e-400")
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(json.loads(r.stdout)["arguments"], [0])
        self.assertIn(b"beyond the range", tool("call", CHRONAL, "TageImMonat", "1e400").stderr)

        huge = self.path("huge.txt", b"9" * 1_200_000)
        r = tool("call", CHRONAL, "TageImMonat", "@" + huge)
        self.assertEqual(r.returncode, 2)
        self.assertLess(len(r.stderr), 300, r.stderr)
        self.assertIn(b'"999', r.stderr)
        self.assertIn(b'..."', r.stderr)
        r = tool("call", CHRONAL, "TageImMonat", "12\n34")
        self.assertEqual(r.stderr.count(b"\n"), 1, r.stderr)
        self.assertIn(b'"12\\x0A34"', r.stderr)

        for value, plain, in_json in [("-nan", b"NaN\n", "NaN"), ("inf", b"Infinity\n",
                                                                   "Infinity"),
                                      ("-inf", b"-Infinity\n", "-Infinity")]:
            with self.subTest(value=value):
                self.assertEqual(tool("call", GOOD, "Summe", "--", value, "1").stdout, plain)
                r = tool("call", "--json", GOOD, "Summe", "--", value, "1")
                self.assertEqual(json.loads(r.stdout)["result"], in_json)


class CheckFilter(unittest.TestCase):
    def lines(self, *args):
        r = tool("check", "--iterations", "5", "--timeout", "600000", *args)
        return r, [l for l in r.stdout.decode().splitlines() if l[:6] in ("PASS  ", "FAIL  ",
                                                                        "SKIP  ")]

    def test_matches_the_printed_name(self):
        r, lines = self.lines("--test-filter", "Monate / fuzzing", CHRONAL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual([l.split(":")[0] for l in lines], ["PASS  Monate / fuzzing"])
        r, lines = self.lines("--test-filter", "^Monate / ", CHRONAL)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(lines and all(" Monate / " in l for l in lines), lines)
        self.assertIn("PASS  Monate / thread safety", "\n".join(lines))
        # The check's name alone, as --list-tests prints it, still selects.
        r, lines = self.lines("--test-filter", "^determinism$", CHRONAL)
        self.assertEqual(len(lines), 7, lines)

    def test_a_filter_that_selects_nothing_is_a_usage_error(self):
        for args in (["--test-filter", "Monatee", CHRONAL],
                     ["--json", "--test-filter", "Monate / fuzing", CHRONAL, HALFTURN]):
            with self.subTest(args=args):
                r, lines = self.lines(*args)
                self.assertEqual(r.returncode, 2, r.stdout)
                self.assertEqual(lines, [])
                self.assertIn(b"selects no check", r.stderr)


class ManPage(unittest.TestCase):
    """The man page's synopsis names every option each command's --help names."""

    def synopsis(self):
        page = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "packaging",
                            "addinhost.1.in")
        with open(page, encoding="utf-8") as f:
            text = f.read().replace("\\", "")
        return text, text[text.index(".SH SYNOPSIS"):text.index(".SH DESCRIPTION")]

    def test_synopsis_is_complete(self):
        text, synopsis = self.synopsis()
        # One block per command: from ".B addinhost COMMAND" to the next ".br".
        blocks = {}
        for block in synopsis.split(".br"):
            command = re.search(r"\.B addinhost (\w+)", block)
            if command:
                blocks[command.group(1)] = blocks.get(command.group(1), "") + block
        for command in ("list", "call", "check"):
            with self.subTest(command=command):
                usage = tool(command, "--help").stdout.decode()
                options = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", usage))
                self.assertTrue(options)
                named = set(re.findall(r"(?<![\w-])--[a-z][a-z-]*", blocks[command]))
                self.assertEqual(options - {"--help"}, named - {"--help"}, blocks[command])
        limit = re.search(r"at most (\d+ MiB)", tool("call", "--help").stdout.decode()).group(1)
        self.assertIn(f"at most {limit}", text)


@unittest.skipUnless(sys.platform.startswith("linux"), "the child is found through /proc")
class ChildDiesWithTheTool(unittest.TestCase):
    def children(self, pid):
        try:
            with open(f"/proc/{pid}/task/{pid}/children", encoding="ascii") as f:
                return [int(p) for p in f.read().split()]
        except FileNotFoundError:
            return []

    def alive(self, pid):
        try:
            with open(f"/proc/{pid}/stat", encoding="ascii") as f:
                return f.read().rsplit(")", 1)[1].split()[0] != "Z"
        except FileNotFoundError:
            return False

    def sleeping(self, pid):
        """Whether pid sleeps in the hanging fixture's call (the catalogue's
        child before it never sleeps)."""
        try:
            with open(f"/proc/{pid}/wchan", encoding="ascii") as f:
                return "sleep" in f.read()
        except OSError:
            return False

    def test_killing_the_tool_kills_the_hung_child(self):
        for sig in (signal.SIGTERM, signal.SIGKILL):
            with self.subTest(signal=sig):
                run = subprocess.Popen([TOOL, "call", "--timeout", "3600000", HANG, "Doppelt",
                                        "1"], stdout=subprocess.DEVNULL,
                                       stderr=subprocess.DEVNULL)
                deadline = time.monotonic() + WAIT
                while (not any(map(self.sleeping, self.children(run.pid)))
                       and time.monotonic() < deadline):
                    time.sleep(0.05)
                children = self.children(run.pid)
                self.assertTrue(children, "the tool started no child")
                run.send_signal(sig)
                run.wait(timeout=WAIT)
                deadline = time.monotonic() + WAIT
                while any(map(self.alive, children)) and time.monotonic() < deadline:
                    time.sleep(0.05)
                self.assertFalse(any(map(self.alive, children)), children)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1] + sys.argv[5:], verbosity=2)
