#!/usr/bin/env python3
"""scripts/check-test-flags on compile databases of its own: which compiles
of the test tree it finds with the fuzzer's coverage."""
import json
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-test-flags")

ON = "-fsanitize=address,undefined -fsanitize=fuzzer-no-link"


def check(entries):
    with tempfile.TemporaryDirectory() as work:
        root = os.path.join(work, "src")
        build = os.path.join(work, "build")
        os.makedirs(build)
        db = [{"directory": build, "file": os.path.join(root, source),
               "command": "clang++ %s -o %s -c %s" % (flags, output, os.path.join(root, source)),
               "output": output} for source, output, flags in entries]
        with open(os.path.join(build, "compile_commands.json"), "w") as f:
            json.dump(db, f)
        r = subprocess.run([sys.executable, SCRIPT, "--build", build, "--root", root],
                           capture_output=True, text=True)
        return r.returncode, r.stdout


class CheckTestFlags(unittest.TestCase):
    def test_coverage_of_each_compile(self):
        test_obj = "tests/cli/CMakeFiles/cli_test.dir/parse_test.cpp.o"
        cases = [
            # (what, source, output, flags, fails)
            ("test source with coverage", "tests/cli/parse_test.cpp", test_obj, ON, True),
            ("test source, coverage off after", "tests/cli/parse_test.cpp", test_obj,
             ON + " -fno-sanitize=fuzzer-no-link", False),
            ("coverage off by -fno-sanitize=all", "tests/cli/parse_test.cpp", test_obj,
             ON + " -fno-sanitize=all", False),
            ("coverage on again after off", "tests/cli/parse_test.cpp", test_obj,
             "-fno-sanitize=fuzzer-no-link -fsanitize=fuzzer-no-link", True),
            ("coverage in a list", "tests/cli/parse_test.cpp", test_obj,
             "-fsanitize=address,fuzzer-no-link", True),
            ("unity batch of a test target",
             "build/tests/cli/CMakeFiles/cli_test.dir/Unity/unity_0_cxx.cxx",
             "tests/cli/CMakeFiles/cli_test.dir/Unity/unity_0_cxx.cxx.o", ON, True),
            ("library of src/", "src/cli/parse.cpp", "src/cli/CMakeFiles/tamso_cli.dir/parse.cpp.o",
             ON, False),
            ("source of tests/ in a fuzz target", "tests/platform/ws/beast_utf8_reference.cpp",
             "fuzz/CMakeFiles/fuzz_utf8.dir/__/tests/platform/ws/beast_utf8_reference.cpp.o",
             ON, False),
            ("no sanitizer at all", "tests/cli/parse_test.cpp", test_obj, "-O2", False),
        ]
        for what, source, output, flags, fails in cases:
            with self.subTest(what):
                code, out = check([(source, output, flags)])
                self.assertEqual(code, 1 if fails else 0, out)
                if fails:
                    self.assertIn(os.path.basename(source), out)

    def test_every_offender_is_named(self):
        code, out = check([
            ("tests/a/a_test.cpp", "tests/a/CMakeFiles/a_test.dir/a_test.cpp.o", ON),
            ("tests/b/driver.cpp", "tests/b/CMakeFiles/driver.dir/driver.cpp.o", ON),
            ("tests/c/c_test.cpp", "tests/c/CMakeFiles/c_test.dir/c_test.cpp.o",
             ON + " -fno-sanitize=fuzzer-no-link"),
        ])
        self.assertEqual(code, 1)
        self.assertIn("a_test.cpp", out)
        self.assertIn("driver.cpp", out)
        self.assertNotIn("c_test.cpp", out)
        self.assertIn("2 compile(s)", out)


if __name__ == "__main__":
    unittest.main()
