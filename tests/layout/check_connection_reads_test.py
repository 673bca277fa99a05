#!/usr/bin/env python3
"""scripts/check-connection-reads on small trees of its own: which functions
of the MCP server it finds reading the service connection twice, and which it
lets pass."""
import unittest

from small_tree import check_repository, check_tree


def check(files):
    return check_tree("check-connection-reads", files)


class CheckConnectionReads(unittest.TestCase):
    def test_a_function_reading_the_connection_twice_fails(self):
        faults = [
            ("two reads in one body",
             "Out handleX(Server& server, const base::Context& ctx, const In& in) {\n"
             "  auto owner = server.services().account.ValidateAPIKey(ctx);\n"
             "  return act(server.services().workflows, *owner);\n}\n"),
            ("a second read inside a lambda of the body",
             "Out handleX(Server& s, const base::Context& ctx, const In& in) {\n"
             "  auto a = s.services().apps.GetApp(ctx, in.id);\n"
             "  auto f = [&] { return s.services().apps.DeleteApp(ctx, in.id); };\n"
             "  return f();\n}\n"),
            ("reads in a namespace and an inline method",
             "namespace tamso::mcp {\nnamespace {\nstruct S {\n"
             "  int f(Server& s) { return s.services().x + s.services().y; }\n};\n}\n}\n"),
            ("references bound one after the other",
             "void f(Server& server) {\n"
             "  const api::AppsService& apps = server.services().apps;\n"
             "  const api::WorkflowsService& workflows = server.services().workflows;\n}\n"),
        ]
        for name, code in faults:
            with self.subTest(name=name):
                rc, out = check({"src/mcp/x_tools.cpp": code})
                self.assertEqual(rc, 1, out)
                self.assertIn("src/mcp/x_tools.cpp:", out)
                self.assertIn("reads services() 2 times", out)

    def test_one_read_per_function_and_mere_mentions_pass(self):
        passes = [
            ("one read taken once",
             "Out handleX(Server& server, const base::Context& ctx, const In& in) {\n"
             "  const api::Families& families = server.services();\n"
             "  auto owner = families.account.ValidateAPIKey(ctx);\n"
             "  return act(families.workflows, *owner);\n}\n"),
            ("one read in each of two functions",
             "namespace tamso::mcp {\nint f(Server& s) { return s.services().x; }\n"
             "int g(Server& s) { return s.services().y; }\n}\n"),
            ("comments and literals",
             "int f(Server& s) {\n  // not s.services() twice: s.services()\n"
             "  const char* t = \"services()\";\n  return s.services().x;\n}\n"),
            ("another name ending alike",
             "int f(Server& s) { return s.services().x + s.myservices().y; }\n"),
        ]
        for name, code in passes:
            with self.subTest(name=name):
                rc, out = check({"src/mcp/x_tools.cpp": code})
                self.assertEqual(rc, 0, out)

    def test_code_outside_the_mcp_server_is_not_searched(self):
        code = "int f(S& s) { return s.services().x + s.services().y; }\n"
        rc, out = check({"src/cmd/x.cpp": code})
        self.assertEqual(rc, 0, out)

    def test_the_tree_itself_passes(self):
        rc, out = check_repository("check-connection-reads")
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
