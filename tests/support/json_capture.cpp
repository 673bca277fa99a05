/*
 * Writes each captured output to a file of its own, with a one-line head before the body. Both
 * capture functions end in Store, which names the file from the running test, the words and a
 * running number. The directory is read from the environment at each call, and while it is unset
 * or empty nothing is written.
 */
#include "support/json_capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace tamso::harness {

namespace {

// Keeps file names to letters, digits, '.', '-' and '_'.
std::string Sanitised(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '.' || c == '-' || c == '_';
    out += plain ? c : '_';
  }
  // Two such parts, the separators and the number stay below the usual 255-byte limit for a file
  // name. Long names that agree in their first 120 characters share a key, and the number keeps
  // their files apart.
  return out.substr(0, 120);
}

// The next number for a test and its words, counted within this process.
int NextSequence(const std::string& key) {
  static std::mutex mu;
  static std::map<std::string, int> counts;
  // Threads of one test may store at the same time; the lock gives each its own number, starting
  // at 1.
  std::lock_guard lock(mu);
  return ++counts[key];
}

void Store(const std::string& words, const std::string& head, const std::string& body) {
  const std::string dir = CaptureDir();
  if (dir.empty()) return;
  const std::string key = Sanitised(CurrentTestName()) + "__" + Sanitised(words);
  const std::string name = key + "__" + std::to_string(NextSequence(key)) + ".out";
  // Taking an error code keeps a failure from throwing. The file then does not open and the writes
  // do nothing, so the test goes on without its capture.
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  std::ofstream file(std::filesystem::path(dir) / name, std::ios::binary | std::ios::trunc);
  file << head << "\n" << body;
}

}  // namespace

std::string CaptureDir() {
  const char* dir = std::getenv(kCaptureDirVariable);
  return dir != nullptr ? dir : "";
}

bool AsksForJson(const std::vector<std::string>& args) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // What follows "--" is an operand, even if it looks like a flag.
    if (a == "--") break;
    if (a == "--json" || a == "--json=true" || a == "--format=json") return true;
    if (a == "--format" && i + 1 < args.size() && args[i + 1] == "json") return true;
  }
  return false;
}

std::string CurrentTestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  // No test runs in a helper program, so the name comes from the variable its parent may have set.
  if (info == nullptr) {
    const char* outer = std::getenv(kCaptureTestVariable);
    return outer != nullptr && *outer != '\0' ? outer : "no-test";
  }
  return std::string(info->test_suite_name()) + "." + info->name();
}

void CaptureProgramOutput(const std::vector<std::string>& args, const std::string& out,
                          int exit_code) {
  if (CaptureDir().empty() || !AsksForJson(args)) return;
  // The command words: the arguments before the first flag; a path (which may
  // name a temp directory) stands as "path".
  std::string words;
  // {"tests", "list", "--json"} gives "tests_list", and {"run", "/tmp/a.yaml", "--json"} gives
  // "run_path". With a flag first the words stay empty and "tamso" is used.
  for (const std::string& a : args) {
    if (a.starts_with("-")) break;
    words += (words.empty() ? "" : "_") + (a.find('/') != std::string::npos ? "path" : a);
  }
  Store(words.empty() ? "tamso" : words, "exit " + std::to_string(exit_code), out);
}

void CaptureToolResult(const std::string& tool, const std::string& output, bool is_error) {
  if (CaptureDir().empty()) return;
  Store("mcp_" + tool, is_error ? "error" : "result", output);
}

}  // namespace tamso::harness
