#!/usr/bin/env python3
"""scripts/check-key-readers on small trees of its own: which readers of the
key it finds, and which sources it lets pass."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-key-readers")


def check(files, root=None):
    with tempfile.TemporaryDirectory() as tree:
        for rel, source in files.items():
            path = os.path.join(tree, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(source)
        r = subprocess.run([sys.executable, SCRIPT, "--root", tree], capture_output=True,
                           text=True)
        return r.returncode, r.stdout


class CheckKeyReaders(unittest.TestCase):
    def test_a_reader_outside_the_resolution_fails(self):
        faults = [
            ("src/cmd/session/x.cpp", 'if (const char* env = std::getenv("TAMSO_API_KEY")) {}'),
            ("src/mcp/x.cpp", 'auto v = lookupEnv( "TAMSO_API_KEY" );'),
            ("src/tui/x.cpp", 'std::string k = env["TAMSO_API_KEY"];'),
            ("src/cmd/x.cpp", 'constexpr char kKey[] = "TAMSO_API_KEY";'),
            ("src/cmd/x.cpp", "auto token = manager->GetActiveToken();"),
            ("src/cmd/x.cpp", "auto creds = manager.GetCredentials ();"),
            ("src/tui/x.cpp", "auto r = m.ResolveCredentials();"),
            ("src/device/x.cpp", "auto c = m.getCloudRuntimeContext();"),
            ("src/cmd/device/x.cpp", "auto s = m.GetFileCredentials();"),
            ("src/cmd/x.cpp", 'std::string p = home + "/.tamso" + "/credentials.json";'),
            ("src/mcp/x.cpp", 'open(dir + "/" + "cloud-runtime.json");'),
            ("src/cmd/x.cpp", "auto token = manager->GetActiveToken\n  ();"),
        ]
        for rel, code in faults:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 1, out)
                self.assertIn(rel + ":2:", out)

    def test_the_resolution_listed_readers_and_mentions_pass(self):
        passes = [
            ("src/auth/manager.cpp", 'constexpr char kAPIKeyVariable[] = "TAMSO_API_KEY";'),
            ("src/auth/active_key.cpp", "auto r = manager.ResolveCredentials();"),
            ("src/cmd/account/auth.cpp", "auto stored = manager.GetFileCredentials();"),
            ("src/orgguard/orgguard.cpp", "auto creds = manager->GetFileCredentials();"),
            ("src/cmd/x.cpp", "auth::ActiveKey active = auth::ResolveActiveKey();"),
            ("src/cmd/x.cpp", 'Error("not authenticated: set TAMSO_API_KEY or run login");'),
            ("src/mcp/x.cpp", 'Remediation r{.EnvName = "TAMSO_API_KEY", .Restart = false};'),
            ("src/cmd/x.cpp", 'return out{true, true, "TAMSO_API_KEY"};'),
            ("src/cmd/x.cpp", '// std::getenv("TAMSO_API_KEY") was read here once'),
            ("src/cmd/x.cpp", "/* manager->GetActiveToken() */ int x = 0;"),
            ("src/cmd/x.cpp", 'ui::PrintInfo("Credentials saved to ~/.tamso/credentials.json");'),
            ("src/cmd/x.cpp", 'const char* t = "GetActiveToken()";'),
        ]
        for rel, code in passes:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 0, out)

    def test_a_road_below_the_front_ends_that_takes_a_key_fails(self):
        faults = [
            ("src/cmd/build_start/x.h", "Result<int> build(Command& cmd,\n const std::string& token);"),
            ("src/cmd/build/x.cpp", "Status upload(Command& cmd,\n const std::string& api_key, bool json) {}"),
            ("src/cmd/dev/x.cpp", "steps(Command& cmd,\n std::string apiKey) : cmd_(cmd) {}"),
            ("src/cmd/remote_build/x.cpp", "void f(int a,\n std::string_view token = {});"),
            ("src/build/x.h", "void f(int a,\n const std::string &&token);"),
            ("src/devloop/x.cpp", "auto f = [](int a,\n const std::string& token) {};"),
            ("src/execution/x.h", "std::function<void(bool,\n const std::string& api_key)> f;"),
        ]
        for rel, code in faults:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void g() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 1, out)
                self.assertIn(rel + ":3: takes a key", out)

    def test_a_key_where_it_belongs_or_another_token_passes(self):
        passes = [
            # The front ends and the builders take the key.
            ("src/cmd/x.cpp", "Families f(const std::string& api_key, bool dev);"),
            ("src/cmd/test/x.cpp", "Start start(const Command& cmd, const std::string& token);"),
            ("src/tui/x.cpp", "void sign(const std::string& token);"),
            # Other names and types below the front ends.
            ("src/cmd/build/x.cpp", "void f(const std::string& key, const Families& families);"),
            ("src/devloop/x.cpp", "bool valid(const Token& token);"),
            ("src/devloop/x.cpp", "std::string token = newToken();"),
            ("src/build/x.cpp", "void f(const std::string& token_kind);"),
            ("src/execution/x.cpp", "// void f(const std::string& api_key);"),
            ("src/execution/x.cpp", 'Error("f(const std::string& token)");'),
        ]
        for rel, code in passes:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void g() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 0, out)

    def test_the_tree_itself_passes(self):
        r = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(r.returncode, 0, r.stdout)


if __name__ == "__main__":
    unittest.main()
