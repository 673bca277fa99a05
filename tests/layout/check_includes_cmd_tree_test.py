#!/usr/bin/env python3
"""scripts/check-includes on small trees of its own: the command layer is a
tree (the root of src/cmd includes no family, a family no other family), and
the allowed list lets named files pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-includes")


def write(root, rel, text=""):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def check(root):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root, "--build",
                        os.path.join(root, "build")], capture_output=True, text=True)
    return r.returncode, r.stdout


def tree(root):
    """A root header, two families with a header each, and a domain package."""
    write(root, "src/cmd/helpers.h", "#pragma once\n")
    write(root, "src/cmd/run/run_shared.h", "#pragma once\n")
    write(root, "src/cmd/test/test_cmds.h", "#pragma once\n")
    write(root, "src/execution/run_follow.h", "#pragma once\n")


class CommandTree(unittest.TestCase):
    def test_root_and_cross_family_includes_fail(self):
        cases = [
            ("src/cmd/root.cpp", "cmd/run/run_shared.h", "the root of cmd", "family run"),
            ("src/cmd/services.h", "cmd/test/test_cmds.h", "the root of cmd", "family test"),
            ("src/cmd/test/test_cmd.cpp", "cmd/run/run_shared.h", "family test", "family run"),
            ("src/cmd/run/run_cancel.h", "cmd/test/test_cmds.h", "family run", "family test"),
        ]
        for rel, inc, who, whose in cases:
            with self.subTest(file=rel, include=inc), tempfile.TemporaryDirectory() as root:
                tree(root)
                write(root, rel, f'#include "{inc}"\n')
                rc, out = check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn(f"new violation: cmd-tree: {rel} ({who}) includes {inc} ({whose})",
                              out)

    def test_downward_and_own_family_includes_pass(self):
        cases = [
            ("src/cmd/test/test_cmd.cpp", "cmd/test/test_cmds.h"),  # its own family
            ("src/cmd/test/test_cmd.cpp", "cmd/helpers.h"),  # the root
            ("src/cmd/root.cpp", "cmd/helpers.h"),  # the root itself
            ("src/cmd/run/run_cancel.cpp", "execution/run_follow.h"),  # a domain package
            ("src/cmd/root.cpp", "cmd/run/generated.h"),  # not a header of the tree
        ]
        for rel, inc in cases:
            with self.subTest(file=rel, include=inc), tempfile.TemporaryDirectory() as root:
                tree(root)
                write(root, rel, f'#include "{inc}"\n')
                rc, out = check(root)
                self.assertEqual(rc, 0, out)
                self.assertNotIn("cmd-tree", out)

    def test_the_allowed_list_names_files_with_their_reasons(self):
        with tempfile.TemporaryDirectory() as root:
            tree(root)
            write(root, "src/cmd/test/test_cmd.cpp", '#include "cmd/run/run_shared.h"\n')
            write(root, "src/cmd/root.cpp", '#include "cmd/test/test_cmds.h"\n')
            write(root, "scripts/cmd-tree-allowed.txt",
                  "src/cmd/test/test_cmd.cpp # still moving\n")
            rc, out = check(root)
            self.assertEqual(rc, 1, out)
            self.assertNotIn("src/cmd/test/test_cmd.cpp (family test)", out)
            self.assertIn("cmd-tree: src/cmd/root.cpp (the root of cmd)", out)

            write(root, "src/cmd/root.cpp", "")
            rc, out = check(root)
            self.assertEqual(rc, 0, out)

            # A file that no longer breaks the tree is reported for removal.
            write(root, "src/cmd/test/test_cmd.cpp", "")
            rc, out = check(root)
            self.assertEqual(rc, 0, out)
            self.assertIn("fixed (remove from scripts/cmd-tree-allowed.txt): "
                          "src/cmd/test/test_cmd.cpp", out)

            # An entry without its reason fails.
            write(root, "src/cmd/test/test_cmd.cpp", '#include "cmd/run/run_shared.h"\n')
            write(root, "scripts/cmd-tree-allowed.txt", "src/cmd/test/test_cmd.cpp\n")
            rc, out = check(root)
            self.assertEqual(rc, 1, out)
            self.assertIn("src/cmd/test/test_cmd.cpp has no reason", out)


if __name__ == "__main__":
    unittest.main()
