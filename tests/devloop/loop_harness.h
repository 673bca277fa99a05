// What the loop tests share: a loop run on a task of its own with the lines
// it prints observed, the record of what a loop asked of its fake steps, the
// rebuilds its status file records, and the golden files of what the command
// line showed of a loop.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/error.h"
#include "devloop/dev_context.h"
#include "devloop/status_file.h"
#include "support/golden_file.h"
#include "support/output_lines.h"
#include "support/tree_paths.h"
#include "support/wait_for.h"

namespace tamso::devloop::looptest {

// What the steps were asked, in order.
class StepLog {
 public:
  void record(std::string event) {
    std::lock_guard lock(mu_);
    events_.push_back(std::move(event));
  }
  std::vector<std::string> events() const {
    std::lock_guard lock(mu_);
    return events_;
  }
  bool has(const std::string& event) const {
    std::lock_guard lock(mu_);
    return std::find(events_.begin(), events_.end(), event) != events_.end();
  }

 private:
  mutable std::mutex mu_;
  std::vector<std::string> events_;
};

// The status file of the context's loop, when it records a rebuild.
inline std::optional<devStatus> statusWithRebuild(const std::string& root,
                                                  std::string_view context) {
  return readDevStatusSnapshot(devStatusPath(root, context));
}

// The last rebuild the context's status file records is seq, with status.
inline bool lastRebuildIs(const std::string& root, std::string_view context, int64_t seq,
                          std::string_view status) {
  std::optional<devStatus> s = statusWithRebuild(root, context);
  return s && s->last_rebuild && s->last_rebuild->seq == seq && s->last_rebuild->status == status;
}

// What the command line showed of a loop (the bytes of the output kit's
// stream), its loopback ports marked, compared with
// tests/devloop/testdata/<name>.txt.
inline void expectShown(const std::string& name, const std::string& shown) {
  static const std::regex port(R"re(127\.0\.0\.1:\d+)re");
  harness::ExpectGoldenFile(harness::SourceDir() + "/tests/devloop/testdata/" + name + ".txt",
                            std::regex_replace(shown, port, "127.0.0.1:<port>"), shown);
}

// One loop on a task of its own; the lines the output kit prints while it
// lives are kept as "level: message".
class LoopTask {
 public:
  ~LoopTask() {
    if (task_.joinable()) task_.join();
  }

  void start(std::function<base::Status()> run) {
    task_ = std::thread([this, run = std::move(run)] {
      base::Status st = run();
      std::lock_guard lock(mu_);
      result_ = st;
      done_ = true;
    });
  }
  bool running() const { return task_.joinable(); }
  // Waits for the loop to end; its result.
  base::Status finish() {
    EXPECT_TRUE(harness::WaitFor(
        [&] {
          std::lock_guard lock(mu_);
          return done_;
        },
        "the loop to end"));
    task_.join();
    std::lock_guard lock(mu_);
    return result_;
  }
  std::vector<std::string> lines() const { return lines_.lines(); }
  // Waits until n of the lines start with prefix.
  ::testing::AssertionResult waitForLines(std::string_view prefix, size_t n) const {
    return harness::WaitFor(
        [&] {
          const std::vector<std::string> got = lines();
          return static_cast<size_t>(std::count_if(
                     got.begin(), got.end(),
                     [&](const std::string& line) { return line.starts_with(prefix); })) == n;
        },
        std::string(prefix));
  }

 private:
  harness::OutputLines lines_;
  std::mutex mu_;
  std::thread task_;
  base::Status result_;
  bool done_ = false;
};

}  // namespace tamso::devloop::looptest
