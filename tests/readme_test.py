"""The README's first five minutes, run exactly as printed: each "$ " line of
the section's console block runs in bash from the repository root, and what it
prints must be the lines that follow it. Needs the build in build/ that
./workflow demo makes (the test preset builds the same there).

Run: python3 readme_test.py REPOSITORY_ROOT
"""

import os
import subprocess
import sys
import unittest

ROOT = sys.argv[1]
SECTION = "## First five minutes"


def session():
    """[(command, expected output)] of the section's first console block."""
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = text[text.index(SECTION):]
    block = section[section.index("```console\n") + len("```console\n"):]
    block = block[:block.index("```")]
    steps = []
    for line in block.splitlines(keepends=True):
        if line.startswith("$ "):
            steps.append([line[2:].rstrip("\n"), ""])
        else:
            steps[-1][1] += line
    return steps


class FirstFiveMinutes(unittest.TestCase):
    def test_commands_print_what_the_readme_shows(self):
        steps = session()
        self.assertGreaterEqual(len(steps), 5)
        shown = " ".join(command for command, _ in steps)
        for needed in ("addinhost list", "addinhost call", "addinhost check", "sqlite3"):
            self.assertIn(needed, shown)
        for command, expected in steps:
            with self.subTest(command=command):
                run = subprocess.run(["bash", "-c", command], cwd=ROOT, capture_output=True,
                                     encoding="utf-8", timeout=600, check=False)
                self.assertEqual(run.returncode, 0, run.stderr)
                self.assertEqual(run.stdout, expected)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
