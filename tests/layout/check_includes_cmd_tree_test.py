#!/usr/bin/env python3
"""scripts/check-includes on small trees of its own: the command layer is a
frame (the root of src/cmd), a shared layer (its folders named in the script)
and families; a family includes its own folder and the shared layer, the
shared layer no family, neither the frame; the allowed list lets named files
pass. By its links too: a function is defined in the part whose header
declares it, and the frame's entries into the families are called by the
frame and their own family only."""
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


def in_cmd(text):
    return "namespace tamso::cmd {\n" + text + "\n}  // namespace tamso::cmd\n"


class CommandLinks(unittest.TestCase):
    def test_definitions_across_the_parts_fail(self):
        scope = "class quietScope {\n public:\n  explicit quietScope(bool on);\n  ~quietScope();\n};"
        cases = [
            # a shared header's function defined in a family, or in the frame
            ("src/cmd/io/helpers.h", "int resolveName(const char* ref);",
             "src/cmd/test/test_cmd.cpp", in_cmd("int resolveName(const char* ref) { return 0; }"),
             "resolveName", "shared io", "family test", "the shared layer"),
            ("src/cmd/kit/services.h", "int services();",
             "src/cmd/root.cpp", in_cmd("int services() { return 1; }"),
             "services", "shared kit", "the frame", "the shared layer"),
            # the members of a class a shared header declares
            ("src/cmd/io/helpers.h", scope,
             "src/cmd/test/test_report.cpp", in_cmd("quietScope::~quietScope() {}"),
             "~quietScope", "shared io", "family test", "the shared layer"),
            # a definition qualified with its namespaces, outside them
            ("src/cmd/io/helpers.h", "int resolveName(const char* ref);",
             "src/cmd/test/test_cmd.cpp",
             "int tamso::cmd::resolveName(const char*) {\n  return 0;\n}\n",
             "resolveName", "shared io", "family test", "the shared layer"),
            # in nested namespace blocks, after a class with inline members
            ("src/cmd/io/helpers.h", "int resolveName(const char* ref);",
             "src/cmd/test/test_cmd.cpp",
             "namespace tamso {\nnamespace cmd {\nstruct row {\n  int f() { return 1; }\n};\n"
             "int resolveName(const char*) { return 0; }\n}\n}\n",
             "resolveName", "shared io", "family test", "the shared layer"),
            # a family's header, defined in another family
            ("src/cmd/test/test_cmds.h", "int newTestSyncCmd();",
             "src/cmd/sync/sync_cmd.cpp", in_cmd("int newTestSyncCmd() { return 2; }"),
             "newTestSyncCmd", "family test", "family sync", "family test"),
        ]
        for header, decl, where, text, name, whose, who, layer in cases:
            with self.subTest(header=header, where=where, name=name), \
                    tempfile.TemporaryDirectory() as root:
                tree(root)
                write(root, header, "#pragma once\n" + in_cmd(decl))
                write(root, where, text)
                rc, out = check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn(f"new violation: cmd-link: {header} ({whose}) declares {name}, "
                              f"which {where} ({who}) defines (define it in {layer})", out)

    def test_definitions_in_their_own_part_pass(self):
        decl = "int resolveName(const char* ref);"
        cases = [
            # the shared layer defines what it declares, in any of its folders
            ("src/cmd/io/helpers.h", decl, {
                "src/cmd/kit/names.cpp": in_cmd("int resolveName(const char*) { return 0; }")}),
            # a family's header: the family, or the shared layer
            ("src/cmd/test/test_cmds.h", decl, {
                "src/cmd/test/test_cmd.cpp": in_cmd("int resolveName(const char*) { return 0; }")}),
            ("src/cmd/test/test_cmds.h", decl, {
                "src/cmd/io/names.cpp": in_cmd("int resolveName(const char*) { return 0; }")}),
            # the frame's header declares what it likes
            ("src/cmd/root_tree.h", decl, {
                "src/cmd/test/test_cmd.cpp": in_cmd("int resolveName(const char*) { return 0; }")}),
            # a family's own function of that name: static, inline, file-local,
            # a member of another class, or only in a comment or a text
            ("src/cmd/io/helpers.h", decl, {
                "src/cmd/io/helpers.cpp": in_cmd("int resolveName(const char*) { return 0; }"),
                "src/cmd/test/a.cpp": in_cmd("static int resolveName(const char*) { return 1; }"),
                "src/cmd/test/b.cpp": in_cmd("inline int resolveName(const char*) { return 1; }"),
                "src/cmd/test/c.cpp": in_cmd("namespace {\nint resolveName(const char*) {\n"
                                             "  return 1;\n}\n}  // namespace"),
                "src/cmd/test/d.cpp": in_cmd("struct other {\n  int resolveName();\n};\n"
                                             "int other::resolveName() { return 1; }"),
                "src/cmd/test/e.cpp": in_cmd("// int resolveName(const char* ref) { return 1; }\n"
                                             "const char* k = \"int resolveName() {\";"),
            }),
            # the program's own services, which the frame composes
            ("src/cmd/kit/services.h", "int defaultServices();", {
                "src/cmd/services.cpp": in_cmd("int defaultServices() { return 0; }")}),
        ]
        for header, decl_text, files in cases:
            with self.subTest(header=header, files=sorted(files)), \
                    tempfile.TemporaryDirectory() as root:
                tree(root)
                write(root, header, "#pragma once\n" + in_cmd(decl_text))
                for rel, text in files.items():
                    write(root, rel, text)
                rc, out = check(root)
                self.assertEqual(rc, 0, out)
                self.assertNotIn("cmd-link", out)

    def test_the_frames_entries_are_called_by_the_frame_and_their_family(self):
        entries = "#pragma once\n" + in_cmd("int newTestCmd();")
        defined = in_cmd("int newTestCmd() { return 0; }")
        cases = [
            # the frame adds it; its own family uses it too
            ("src/cmd/root.cpp", None),
            ("src/cmd/test/test_tree.cpp", None),
            # another family or the shared layer calls it
            ("src/cmd/run/run_cmd.cpp", "family run"),
            ("src/cmd/io/helpers.cpp", "shared io"),
        ]
        for caller, who in cases:
            with self.subTest(caller=caller), tempfile.TemporaryDirectory() as root:
                tree(root)
                write(root, "src/cmd/kit/commands.h", entries)
                write(root, "src/cmd/test/test_cmd.cpp", defined)
                write(root, caller, in_cmd("int add() { return newTestCmd(); }"))
                rc, out = check(root)
                if who is None:
                    self.assertEqual(rc, 0, out)
                    self.assertNotIn("cmd-link", out)
                    continue
                self.assertEqual(rc, 1, out)
                self.assertIn(f"new violation: cmd-link: {caller} ({who}) calls newTestCmd, an "
                              f"entry of src/cmd/kit/commands.h that src/cmd/test/test_cmd.cpp "
                              f"(family test) defines", out)


if __name__ == "__main__":
    unittest.main()
