#!/usr/bin/env python3
"""scripts/check-includes on small trees of its own: which packages may
include the output kit (src/ui), who may include a private heavy header, and
who may build the service's client."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-includes")


def write(root, rel, text):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


SHARED = ("cmd/kit", "cmd/io", "cmd/project_config")


def links(package):
    """How a library of the command line links: a family's alone, the shared
    layer's in one group, the frame's in the program."""
    if package == "cmd" or not package.startswith("cmd/"):
        return ""
    return " LINK_GROUP cmd_shared_layer" if package in SHARED else " LINKS_ALONE"


def tree(root, package, rel):
    """The kit, and one file of package including it; each library links ui
    (one of the command line's as its part does)."""
    write(root, "src/ui/CMakeLists.txt", "tamso_library(ui SOURCES output.cpp)\n")
    write(root, "src/ui/output.h", "#pragma once\nvoid PrintInfo();\n")
    write(root, "src/ui/output.cpp", '#include "ui/output.h"\nvoid PrintInfo() {}\n')
    write(root, f"src/{package}/CMakeLists.txt",
          f"tamso_library({package.replace('/', '_')}{links(package)} SOURCES {os.path.basename(rel)} "
          "DEPS tamso::ui)\n")
    write(root, f"src/{package}/{os.path.basename(rel)}",
          '#include "ui/output.h"\nvoid f() { PrintInfo(); }\n')


def check(root):
    r = subprocess.run([sys.executable, SCRIPT, "--root", root, "--build",
                        os.path.join(root, "build")], capture_output=True, text=True)
    return r.returncode, r.stdout


class OutputKitIncludes(unittest.TestCase):
    def test_engines_may_not_include_the_kit(self):
        for package in ("devloop", "device", "api", "hotreload"):
            with self.subTest(package=package), tempfile.TemporaryDirectory() as root:
                tree(root, package, f"{package}/loop.cpp")
                rc, out = check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn(f"output kit: src/{package}/loop.cpp includes ui/output.h", out)

    def test_front_ends_and_the_listed_files_may(self):
        cases = [("cmd/dev", "cmd/dev/dev_start.cpp"), ("mcp", "mcp/server.cpp"),
                 ("tui", "tui/hub.cpp"), ("auth", "auth/browser_auth.cpp"),
                 ("sync", "sync/planner_steps.cpp")]
        for package, rel in cases:
            with self.subTest(file=rel), tempfile.TemporaryDirectory() as root:
                tree(root, package, rel)
                rc, out = check(root)
                self.assertNotIn("output kit:", out)
                self.assertEqual(rc, 0, out)


def ws_tree(root, rel):
    """The websocket package's private stream template, and rel including it."""
    write(root, "src/platform/ws/CMakeLists.txt",
          "tamso_library(platform_ws SOURCES plain_stream.cpp)\n")
    write(root, "src/platform/ws/basic_stream.h", "#pragma once\n#include <boost/beast/core.hpp>\n")
    write(root, "src/platform/ws/plain_stream.cpp", "void plain() {}\n")
    package = os.path.dirname(rel)
    if package != "platform/ws":
        write(root, f"src/{package}/CMakeLists.txt",
              f"tamso_library({package.replace('/', '_')} SOURCES {os.path.basename(rel)} "
              "DEPS tamso::platform_ws)\n")
    write(root, f"src/{rel}", '#include "platform/ws/basic_stream.h"\nvoid g() {}\n')


class PrivateHeavyHeaders(unittest.TestCase):
    def test_only_its_folder_may_include_the_stream_template(self):
        cases = [("platform/ws/tls_stream.cpp", True), ("platform/http/http.cpp", False),
                 ("hotreload/relay_runtime.cpp", False), ("platform/ws/extra.h", True)]
        for rel, allowed in cases:
            with self.subTest(file=rel), tempfile.TemporaryDirectory() as root:
                ws_tree(root, rel)
                rc, out = check(root)
                message = f"private: src/{rel} includes src/platform/ws/basic_stream.h"
                if allowed:
                    self.assertNotIn("private:", out)
                else:
                    self.assertEqual(rc, 1, out)
                    self.assertIn(message, out)


def client_tree(root, rel, inc):
    """The client's package and the command line's builder header, and rel
    including inc; a package that includes the client links api, and each
    folder of the command line is a library that links as its part does."""
    write(root, "src/api/CMakeLists.txt", "tamso_library(api SOURCES client.cpp)\n")
    write(root, "src/api/client.h", "#pragma once\n")
    write(root, "src/api/client.cpp", '#include "api/client.h"\n')
    write(root, "src/cmd/service_families.h", "#pragma once\n")
    package = os.path.dirname(rel) if rel.startswith("cmd/") else rel.split("/", 1)[0]
    sources = rel[len(package) + 1:]
    deps = "tamso::api" if inc.startswith("api/") and package != "api" else ""
    if package != "api":
        name = "cmd_core" if package == "cmd" else package.replace("/", "_")
        write(root, f"src/{package}/CMakeLists.txt",
              f"tamso_library({name}{links(package)} SOURCES {sources}"
              f"{' DEPS ' + deps if deps else ''})\n")
    write(root, f"src/{rel}", f'#include "{inc}"\n')


class ClientBuilders(unittest.TestCase):
    # Each road that built a client of its own below a front end's builder:
    # the run and workflow engines, the interactive session and the run
    # monitor, the front ends' other files, and the command line's builder
    # called past the services value.
    def test_no_file_but_the_builders_builds_a_client(self):
        cases = [
            ("execution/run.cpp", "api/client.h"),
            ("execution/run_result.cpp", "api/client.h"),
            ("execution/create.cpp", "api/client.h"),
            ("interactive/session.cpp", "api/client.h"),
            ("sse/monitor.cpp", "api/client.h"),
            ("device/session_manager.cpp", "api/client.h"),
            ("mcp/execution_tools.cpp", "api/client.h"),
            ("tui/execution.cpp", "api/client.h"),
            ("cmd/test/test_cmd.cpp", "api/client.h"),
            ("cmd/kit/command_families.cpp", "api/client.h"),
            ("cmd/init/init_sections.cpp", "cmd/service_families.h"),
            ("cmd/project_config/project_configuration_client.cpp", "cmd/service_families.h"),
            ("cmd/explore/explore_hooks.cpp", "cmd/service_families.h"),
        ]
        for rel, inc in cases:
            with self.subTest(file=rel, include=inc), tempfile.TemporaryDirectory() as root:
                client_tree(root, rel, inc)
                rc, out = check(root)
                self.assertEqual(rc, 1, out)
                self.assertIn(f"client: src/{rel} includes {inc}", out)

    def test_the_builders_and_the_client_package_may(self):
        cases = [
            ("api/operations.cpp", "api/client.h"),
            ("mcp/real_service.cpp", "api/client.h"),
            ("tui/run_hub.cpp", "api/client.h"),
            ("cmd/service_client.cpp", "api/client.h"),
            ("cmd/root.cpp", "api/client.h"),
            ("cmd/service_client.cpp", "cmd/service_families.h"),
            ("cmd/services.cpp", "cmd/service_families.h"),
        ]
        for rel, inc in cases:
            with self.subTest(file=rel, include=inc), tempfile.TemporaryDirectory() as root:
                client_tree(root, rel, inc)
                rc, out = check(root)
                self.assertNotIn("client:", out)
                self.assertEqual(rc, 0, out)

    # A header that includes the client carries it to every includer: an api
    # header of a record, and the file of another package that includes it.
    def test_the_fence_follows_includes(self):
        cases = [
            # (header of api that includes the client, includer, faults)
            ("api/trace_export.h", "hotreload/relay_runtime.cpp",
             ["client: src/api/trace_export.h includes api/client.h (",
              "client: src/hotreload/relay_runtime.cpp includes api/client.h through "
              "api/trace_export.h ("]),
            # the client's private templates may, and what includes them in
            # the package
            ("api/client_json.h", "api/operations.cpp", []),
        ]
        for header, rel, faults in cases:
            with self.subTest(header=header, file=rel), tempfile.TemporaryDirectory() as root:
                client_tree(root, rel, header)
                write(root, f"src/{header}", '#pragma once\n#include "api/client.h"\n')
                rc, out = check(root)
                if not faults:
                    self.assertNotIn("client:", out)
                    self.assertEqual(rc, 0, out)
                    continue
                self.assertEqual(rc, 1, out)
                for fault in faults:
                    self.assertIn(fault, out)
        # A chain of two headers below the front end is followed to its end.
        with tempfile.TemporaryDirectory() as root:
            client_tree(root, "devloop/trace.cpp", "devloop/trace.h")
            write(root, "src/devloop/trace.h", '#pragma once\n#include "api/trace_export.h"\n')
            write(root, "src/api/trace_export.h", '#pragma once\n#include "api/client.h"\n')
            rc, out = check(root)
            self.assertEqual(rc, 1, out)
            self.assertIn("client: src/devloop/trace.cpp includes api/client.h through "
                          "devloop/trace.h -> api/trace_export.h (", out)


if __name__ == "__main__":
    unittest.main()
