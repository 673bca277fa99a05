#!/usr/bin/env python3
"""scripts/check-includes on small trees of its own: the command layer is a
frame (the root of src/cmd), a shared layer (its folders named in the script)
and families; a family includes its own folder and the shared layer, the
shared layer no family, neither the frame; the allowed list lets named files
pass. Each folder is a library of its own that links as its part does, which
is how the build holds the tree by its links (links_alone_test.py)."""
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
    """A frame header, two shared folders and two families with a header
    each, and a domain package."""
    write(root, "src/cmd/root_tree.h", "#pragma once\n")
    write(root, "src/cmd/kit/services.h", "#pragma once\n")
    write(root, "src/cmd/io/helpers.h", "#pragma once\n")
    write(root, "src/cmd/run/run_shared.h", "#pragma once\n")
    write(root, "src/cmd/test/test_cmds.h", "#pragma once\n")
    write(root, "src/execution/run_follow.h", "#pragma once\n")


class CommandTree(unittest.TestCase):
    def test_includes_across_the_parts_fail(self):
        cases = [
            # a family includes no other family and not the frame
            ("src/cmd/test/test_cmd.cpp", "cmd/run/run_shared.h", "family test", "family run"),
            ("src/cmd/run/run_cancel.h", "cmd/test/test_cmds.h", "family run", "family test"),
            ("src/cmd/test/test_cmd.cpp", "cmd/root_tree.h", "family test", "the frame"),
            # the shared layer includes no family and not the frame
            ("src/cmd/kit/services.cpp", "cmd/test/test_cmds.h", "shared kit", "family test"),
            ("src/cmd/io/helpers.cpp", "cmd/root_tree.h", "shared io", "the frame"),
            # a folder the script does not name as shared is a family
            ("src/cmd/drawer/util.h", "cmd/run/run_shared.h", "family drawer", "family run"),
        ]
        for rel, inc, who, whose in cases:
            with self.subTest(file=rel, include=inc), tempfile.TemporaryDirectory() as root:
                tree(root)
                write(root, rel, f'#include "{inc}"\n')
                rc, out = check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn(f"new violation: cmd-tree: {rel} ({who}) includes {inc} ({whose})",
                              out)

    def test_downward_and_own_folder_includes_pass(self):
        cases = [
            ("src/cmd/test/test_cmd.cpp", "cmd/test/test_cmds.h"),  # its own family
            ("src/cmd/test/test_cmd.cpp", "cmd/kit/services.h"),  # the shared layer
            ("src/cmd/io/helpers.cpp", "cmd/kit/services.h"),  # shared within the layer
            ("src/cmd/kit/services.cpp", "cmd/kit/services.h"),  # its own folder
            ("src/cmd/root.cpp", "cmd/kit/services.h"),  # the frame, the shared layer
            ("src/cmd/root.cpp", "cmd/test/test_cmds.h"),  # the frame, a family
            ("src/cmd/root.cpp", "cmd/root_tree.h"),  # the frame itself
            ("src/cmd/run/run_cancel.cpp", "execution/run_follow.h"),  # a domain package
            ("src/cmd/kit/services.cpp", "cmd/run/generated.h"),  # not a header of the tree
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
            write(root, "src/cmd/kit/services.cpp", '#include "cmd/test/test_cmds.h"\n')
            write(root, "scripts/cmd-tree-allowed.txt",
                  "src/cmd/test/test_cmd.cpp # still moving\n")
            rc, out = check(root)
            self.assertEqual(rc, 1, out)
            self.assertNotIn("src/cmd/test/test_cmd.cpp (family test)", out)
            self.assertIn("cmd-tree: src/cmd/kit/services.cpp (shared kit)", out)

            write(root, "src/cmd/kit/services.cpp", "")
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


class CommandLibraries(unittest.TestCase):
    """Each folder of src/cmd is a library of its own that links as its part
    does: a family's alone, the shared layer's in one group, the frame's in
    the program (the build then refuses a call across the layer:
    links_alone_test.py)."""

    def test_a_library_of_another_folders_sources_or_not_linked_as_its_part_fails(self):
        cases = [
            ("src/cmd/test/CMakeLists.txt",
             "tamso_library(cmd_test LINKS_ALONE SOURCES test_cmd.cpp ../run/run_cmd.cpp)\n",
             "cmd-library: tamso::cmd_test (src/cmd/test) compiles src/cmd/run/run_cmd.cpp, "
             "a source of another folder"),
            ("src/cmd/test/CMakeLists.txt", "tamso_library(cmd_test SOURCES test_cmd.cpp)\n",
             "cmd-library: tamso::cmd_test (src/cmd/test, a family) does not link alone"),
            ("src/cmd/test/CMakeLists.txt",
             "tamso_library(cmd_test LINK_GROUP cmd_shared_layer SOURCES test_cmd.cpp)\n",
             "cmd-library: tamso::cmd_test (src/cmd/test, a family) does not link alone"),
            ("src/cmd/kit/CMakeLists.txt",
             "tamso_library(cmd_kit LINKS_ALONE SOURCES services.cpp)\n",
             "cmd-library: tamso::cmd_kit (src/cmd/kit, the shared layer) does not link in the "
             "shared layer's group"),
        ]
        for cmake, text, line in cases:
            with self.subTest(text=text), tempfile.TemporaryDirectory() as root:
                tree(root)
                write(root, "src/cmd/test/test_cmd.cpp")
                write(root, "src/cmd/run/run_cmd.cpp")
                write(root, "src/cmd/kit/services.cpp")
                write(root, cmake, text)
                rc, out = check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn("new violation: " + line, out)

    def test_libraries_of_their_own_folders_linked_as_their_part_pass(self):
        with tempfile.TemporaryDirectory() as root:
            tree(root)
            write(root, "src/cmd/test/test_cmd.cpp", '#include "cmd/kit/services.h"\n')
            write(root, "src/cmd/kit/services.cpp")
            write(root, "src/cmd/root.cpp", '#include "cmd/kit/services.h"\n')
            write(root, "src/cmd/kit/CMakeLists.txt",
                  "tamso_library(cmd_kit LINK_GROUP cmd_shared_layer SOURCES services.cpp)\n")
            write(root, "src/cmd/test/CMakeLists.txt",
                  "tamso_library(cmd_test LINKS_ALONE SOURCES test_cmd.cpp DEPS tamso::cmd_kit)\n")
            # the frame links every family, whose entries it calls through the
            # shared layer
            write(root, "src/cmd/CMakeLists.txt",
                  "tamso_library(cmd_core SOURCES root.cpp DEPS tamso::cmd_kit tamso::cmd_test)\n")
            rc, out = check(root)
            self.assertEqual(rc, 0, out)
            self.assertNotIn("cmd-library", out)


if __name__ == "__main__":
    unittest.main()
