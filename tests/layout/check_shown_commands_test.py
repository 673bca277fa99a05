#!/usr/bin/env python3
"""scripts/check-shown-commands on small trees of its own: which command
lines made from text it finds, and which texts it lets pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-shown-commands")


def check(source):
    with tempfile.TemporaryDirectory() as root:
        path = os.path.join(root, "src", "cmd", "x.cpp")
        os.makedirs(os.path.dirname(path))
        with open(path, "w", encoding="utf-8") as f:
            f.write("void f() {\n" + source + "\n}\n")
        r = subprocess.run([sys.executable, SCRIPT, "--root", root], capture_output=True,
                           text=True)
        return r.returncode, r.stdout


class CheckShownCommands(unittest.TestCase):
    def test_a_value_written_into_a_command_fails(self):
        faults = [
            'ui::PrintDim("  tamso test push {}", alias);',
            'fmt::format("run \'tamso dev stop {}\' first", name);',
            'fmt::format("retry `tamso -C {0} init`", dir);',
            'std::string c = "tamso test run " + name;',
            'steps.push_back({"Run:", "tamso build --platform " + key});',
            'std::string g = "git -C " + dir + " init";',
            'fmt::format("run \\"tamso tovra search %q --app %s\\"", q, a);',
            # Adjacent literals join as the compiler joins them.
            'fmt::format("no app; run \'tamso app list "\n    "--platform {}\' first", p);',
            'fmt::format("Next:\\n  tamso workflow run {} -v", w);',
        ]
        for code in faults:
            with self.subTest(code=code):
                rc, out = check(code)
                self.assertEqual(rc, 1, out)
                self.assertIn("src/cmd/x.cpp:", out)

    def test_fixed_commands_prose_and_marked_texts_pass(self):
        passes = [
            'ui::PrintDim("run \'tamso auth login\' first");',
            'fmt::format("run {}", base::ShellCommandInText(command, \'\\\'\'));',
            'fmt::format("git diff failed: {}\\n{}", a, b);',
            'fmt::format("tamso binary: {}", path);',
            'fmt::format("Try:\\n  tamso dev --force\\n\\nDetails: {}", err);',
            '// fmt::format("tamso test run {}", name);',
            '/* "tamso test run " + name */',
            'base::ShownCommand::Of("tamso", "test", "run", name);',
            'auto s = "tamso init -y";',
            '// check-shown-commands: a log header, not a command\n'
            'fmt::format("--- tamso dev detached {} ---", t);',
        ]
        for code in passes:
            with self.subTest(code=code):
                rc, out = check(code)
                self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
