#!/usr/bin/env python3
"""scripts/check-stdin-reads on small trees of its own: which reads of
standard input it finds, and which sources it lets pass."""
import unittest

from small_tree import check_repository, check_tree


def check(files):
    return check_tree("check-stdin-reads", files)


class CheckStdinReads(unittest.TestCase):
    def test_a_read_outside_the_one_way_fails(self):
        faults = [
            ("src/cmd/test/x.cpp", "std::string line; std::getline(std::cin, line);"),
            ("src/cmd/test/x.cpp", "ssize_t n = ::read(0, buf, sizeof buf);"),
            ("src/cmd/test/x.cpp", "ssize_t n = read(STDIN_FILENO, buf, 1);"),
            ("src/cmd/test/x.cpp", "fgets(buf, sizeof buf, stdin);"),
            ("src/cmd/test/x.cpp", "int c = getchar();"),
            ("src/cmd/test/x.cpp", "int fd = fcntl(0, F_DUPFD_CLOEXEC, 3);"),
            ("src/cmd/test/x.cpp", "std::istream& in = cmd.In();"),
            ("src/tui/x.cpp", "platform::term::ProgramOptions o; o.full_screen = true;"),
            ("src/mcp/x.cpp", "auto r = readAll(STDIN_FILENO);"),
        ]
        for rel, code in faults:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 1, out)
                self.assertIn(rel + ":2:", out)

    def test_a_known_file_with_a_new_read_fails(self):
        code = ("void f() {\n  auto v = readBuildSecretFromReader(STDIN_FILENO);\n"
                "  std::getline(std::cin, line);\n}\n")
        rc, out = check({"src/cmd/build/build_secret.cpp": code})
        self.assertEqual(rc, 1, out)
        self.assertIn("known for 1 read(s)", out)

    def test_the_one_way_the_platform_and_mere_mentions_pass(self):
        passes = [
            ("src/ui/prompt.cpp", "ssize_t n = read(0, buffer_, sizeof buffer_);"),
            ("src/platform/term/runtime.cpp", "ssize_t got = read(input_fd, buf, sizeof buf);"),
            ("src/cli/command.cpp", "return std::cin;"),
            ("src/cmd/build/build_secret.cpp", "value = readBuildSecretFromReader(STDIN_FILENO);"),
            ("src/cmd/test/x.cpp", "auto yes = ui::PromptConfirm(q, false, kOtherwise);"),
            ("src/cmd/test/x.cpp", "// not std::getline(std::cin, line)"),
            ("src/cmd/test/x.cpp", 'const char* t = "read from stdin";'),
            ("src/cmd/test/x.cpp", "int n = parser.read(0.5); s.In2();"),
            ("src/cmd/test/x.cpp", "dup2(null_fd, 0); my_stdin_flag = true;"),
        ]
        for rel, code in passes:
            with self.subTest(rel=rel, code=code):
                rc, out = check({rel: "void f() {\n" + code + "\n}\n"})
                self.assertEqual(rc, 0, out)

    def test_the_tree_itself_passes(self):
        rc, out = check_repository("check-stdin-reads")
        self.assertEqual(rc, 0, out)


if __name__ == "__main__":
    unittest.main()
