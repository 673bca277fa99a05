#!/usr/bin/env python3
"""The command layer's tree by its links, held by the build: a small tree of
libraries made with the project's own tamso_library(... LINKS_ALONE ...)
(cmake/TamsoTargets.cmake), built with the tree's compiler and generator.
A planted call across the layer (a family into another family, the shared
layer into a family, into a shared function that a family defines or that
nothing defines) fails the build with the linker's error; calls down the
tree and within the shared layer, and a family's own overload of a shared
function's name, build.

  links_alone_test.py <c++ compiler> <generator>
"""
import os
import subprocess
import sys
import tempfile
import unittest

REPO = os.path.abspath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
COMPILER = sys.argv[1] if len(sys.argv) > 1 else "clang++-14"
GENERATOR = sys.argv[2] if len(sys.argv) > 2 else "Ninja"


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def in_cmd(text):
    return "namespace tamso::cmd {\n" + text + "\n}  // namespace tamso::cmd\n"


# A frame, two folders of the shared layer and two families, libraries that
# link as src/cmd's do: each family alone against its DEPS, the shared layer
# as one group, the frame in the program that would link it.
TREE = {
    "CMakeLists.txt": (
        "cmake_minimum_required(VERSION 3.25)\n"
        "project(planted LANGUAGES CXX)\n"
        "set(CMAKE_CXX_STANDARD 20)\n"
        f'include("{REPO}/cmake/TamsoTargets.cmake")\n'
        "tamso_add_subdirectories(src/cmd)\n"
        "tamso_library(cmd_core SOURCES src/cmd/root.cpp\n"
        "  DEPS tamso::cmd_kit tamso::cmd_test tamso::cmd_workflow)\n"),
    "src/cmd/kit/CMakeLists.txt": (
        "tamso_library(cmd_kit LINK_GROUP cmd_shared_layer SOURCES kit.cpp)\n"),
    "src/cmd/io/CMakeLists.txt": (
        "tamso_library(cmd_io LINK_GROUP cmd_shared_layer SOURCES io.cpp DEPS tamso::cmd_kit)\n"),
    "src/cmd/io/io.h": "#pragma once\n" + in_cmd("int ioValue();"),
    "src/cmd/io/io.cpp": '#include "cmd/io/io.h"\n#include "cmd/kit/kit.h"\n' + in_cmd(
        "int ioValue() { return kitValue() + 3; }"),
    "src/cmd/kit/kit.h": "#pragma once\n" + in_cmd("int kitValue();\nint describe(int n);"),
    "src/cmd/kit/kit.cpp": '#include "cmd/kit/kit.h"\n' + in_cmd(
        "int kitValue() { return 1; }\nint describe(int n) { return n; }"),
    "src/cmd/test/CMakeLists.txt": (
        "tamso_library(cmd_test LINKS_ALONE SOURCES test_cmd.cpp DEPS tamso::cmd_kit)\n"),
    "src/cmd/test/test_cmds.h": "#pragma once\n" + in_cmd("int testValue();"),
    "src/cmd/test/test_cmd.cpp": '#include "cmd/kit/kit.h"\n#include "cmd/test/test_cmds.h"\n' +
                                 in_cmd("int testValue() { return kitValue() + 1; }"),
    "src/cmd/workflow/CMakeLists.txt": (
        "tamso_library(cmd_workflow LINKS_ALONE SOURCES workflow_cmd.cpp\n"
        "  DEPS tamso::cmd_kit tamso::cmd_io)\n"),
    "src/cmd/workflow/workflow_cmd.cpp": '#include "cmd/io/io.h"\n#include "cmd/kit/kit.h"\n' +
                                         in_cmd("int workflowValue() { return kitValue() + ioValue(); }"),
    "src/cmd/root.cpp": '#include "cmd/test/test_cmds.h"\n' + in_cmd(
        "int workflowValue();\n"
        "int rootValue() { return testValue() + workflowValue(); }"),
}


class LinksAlone(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.TemporaryDirectory(prefix="tamso-links-alone.")
        cls.root = os.path.join(cls.tmp.name, "tree")
        cls.build = os.path.join(cls.tmp.name, "build")
        for rel, text in TREE.items():
            write(cls.root, rel, text)
        r = subprocess.run(["cmake", "-S", cls.root, "-B", cls.build, "-G", GENERATOR,
                            f"-DCMAKE_CXX_COMPILER={COMPILER}"],
                           capture_output=True, text=True)
        if r.returncode != 0:
            raise AssertionError(r.stdout + r.stderr)

    @classmethod
    def tearDownClass(cls):
        cls.tmp.cleanup()

    def build_with(self, files):
        """Builds the tree with files (relative path -> text) in place of its
        own, then puts the tree back. Returns (status, output)."""
        for rel, text in files.items():
            write(self.root, rel, text)
        try:
            # Every link that fails, not the first only.
            keep_going = ["--", "-k", "0"] if GENERATOR == "Ninja" else ["--", "-k"]
            r = subprocess.run(["cmake", "--build", self.build, "-j", "2"] + keep_going,
                               capture_output=True, text=True)
        finally:
            for rel in files:
                path = os.path.join(self.root, rel)
                if rel in TREE:
                    write(self.root, rel, TREE[rel])
                else:
                    os.remove(path)
        return r.returncode, r.stdout + r.stderr

    def test_the_tree_down_its_links_builds(self):
        cases = {
            "as it is": {},
            # a family's own function of a shared function's name, another
            # overload, defined and called in the family
            "an overload in a family": {
                "src/cmd/workflow/workflow_cmd.cpp": '#include "cmd/kit/kit.h"\n' + in_cmd(
                    "int describe(const char* name) { return name[0]; }\n"
                    "int workflowValue() { return describe(\"w\") + describe(2); }")},
            # a family's file-local function of another family's name
            "a file-local namesake": {
                "src/cmd/workflow/workflow_cmd.cpp": in_cmd(
                    "namespace {\nint testValue() { return 3; }\n}  // namespace\n"
                    "int workflowValue() { return testValue(); }")},
        }
        for name, files in cases.items():
            with self.subTest(name):
                status, out = self.build_with(files)
                self.assertEqual(status, 0, out)

    def test_a_call_across_the_layer_fails_the_build(self):
        cases = [
            # a family calls another family's function through its header...
            ("a family's header", "tamso_cmd_workflow_links_alone", "tamso::cmd::testValue()", {
                "src/cmd/workflow/workflow_cmd.cpp": '#include "cmd/test/test_cmds.h"\n' + in_cmd(
                    "int workflowValue() { return testValue(); }")}),
            # ... or through a declaration of its own
            ("a local declaration", "tamso_cmd_workflow_links_alone", "tamso::cmd::testValue()", {
                "src/cmd/workflow/workflow_cmd.cpp": in_cmd(
                    "int testValue();\nint workflowValue() { return testValue(); }")}),
            # the shared layer calls a family
            ("the shared layer", "tamso_cmd_shared_layer_links_alone",
             "tamso::cmd::testValue()", {
                "src/cmd/kit/kit.cpp": in_cmd(
                    "int testValue();\nint kitValue() { return testValue(); }\n"
                    "int describe(int n) { return n; }")}),
            # a shared header's function that a family defines, called by
            # another family
            ("a shared function a family defines", "tamso_cmd_workflow_links_alone",
             "tamso::cmd::sharedValue()", {
                 "src/cmd/kit/kit.h": "#pragma once\n" + in_cmd(
                     "int kitValue();\nint describe(int n);\nint sharedValue();"),
                 "src/cmd/test/test_cmd.cpp": '#include "cmd/kit/kit.h"\n' + in_cmd(
                     "int sharedValue() { return 4; }\nint testValue() { return sharedValue(); }"),
                 "src/cmd/workflow/workflow_cmd.cpp": '#include "cmd/kit/kit.h"\n' + in_cmd(
                     "int workflowValue() { return sharedValue(); }")}),
            # a shared header's function defined nowhere
            ("a shared function defined nowhere", "tamso_cmd_workflow_links_alone",
             "tamso::cmd::missingValue()", {
                 "src/cmd/kit/kit.h": "#pragma once\n" + in_cmd(
                     "int kitValue();\nint describe(int n);\nint missingValue();"),
                 "src/cmd/workflow/workflow_cmd.cpp": '#include "cmd/kit/kit.h"\n' + in_cmd(
                     "int workflowValue() { return missingValue(); }")}),
        ]
        for name, check, symbol, files in cases:
            with self.subTest(name):
                status, out = self.build_with(files)
                self.assertNotEqual(status, 0, out)
                self.assertIn(check, out)
                self.assertIn("undefined reference to `" + symbol, out.replace(
                    "undefined symbol: ", "undefined reference to `"))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
