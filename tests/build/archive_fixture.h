// Helpers of the archive tests: a private TMPDIR, Python-made archives and
// a listing of zips as Python's zipfile reads them.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "gmock/gmock.h"
#include "gtest/gtest.h"
#include "support/run_tamso.h"
#include "support/temp_dirs.h"

namespace tamso::build::testing {

// TMPDIR points at a fresh directory while the object lives.
class ScopedTmpdir {
 public:
  ScopedTmpdir() {
    if (const char* old = std::getenv("TMPDIR")) old_ = old;
    ::setenv("TMPDIR", dir_.path().c_str(), 1);
  }
  ~ScopedTmpdir() {
    if (old_) {
      ::setenv("TMPDIR", old_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }
  const harness::TempDir& dir() const { return dir_; }
  // Names left in the directory (the test harness's own helper folders aside).
  std::vector<std::string> Leftovers() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir_.path())) {
      std::string name = e.path().filename().string();
      if (name.rfind("tamso-bin-", 0) == 0 || name.rfind("tamso-home-", 0) == 0) continue;
      out.push_back(name);
    }
    return out;
  }

 private:
  harness::TempDir dir_{"tamso-archive-tmp-"};
  std::optional<std::string> old_;
};

// Runs a Python program with the given arguments; fails the test on a
// non-zero exit.
inline harness::RunResult RunPython(const std::string& program,
                                    const std::vector<std::string>& args = {},
                                    const std::string& cwd = "") {
  std::vector<std::string> argv = {"-c", program};
  argv.insert(argv.end(), args.begin(), args.end());
  auto r = harness::RunProgram("/usr/bin/python3", {.args = argv, .cwd = cwd});
  EXPECT_EQ(r.exit_code, 0) << r.Describe();
  return r;
}

// One line per entry as Python's zipfile reads it:
// "name method mode(octal, high 16 bits) dos-attributes(hex) system content".
// The content (repr of the bytes) is given for links and files below 64 bytes.
inline std::string ZipListing(const std::string& zip_path) {
  static const char* kProgram = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    for i in z.infolist():
        data = z.read(i)
        mode = i.external_attr >> 16
        shown = repr(data) if len(data) < 64 else '<%d bytes>' % len(data)
        print(i.filename, i.compress_type, oct(mode), hex(i.external_attr & 0xff), i.create_system, shown)
)";
  return RunPython(kProgram, {zip_path}).out;
}

}  // namespace tamso::build::testing
