/*
 * Polls a condition until it holds or a steady-clock deadline passes and returns a gtest assertion
 * result, with limits stretched by a factor that the environment sets; an explicit deadline is
 * used unscaled.
 */
#include "support/wait_for.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace tamso::harness {

using namespace std::chrono_literals;

double TimeoutScale() {
  // The static initialiser runs once per process, so changing the variable after the first call
  // has no effect.
  static const double scale = [] {
    const char* text = std::getenv("TAMSO_TEST_TIMEOUT_SCALE");
    if (text == nullptr || *text == '\0') return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // The end check rejects trailing text such as "2x"; strtod accepts "inf" and "nan", hence
    // isfinite.
    if (*end != '\0' || !std::isfinite(value) || value <= 0) {
      std::fprintf(stderr, "TAMSO_TEST_TIMEOUT_SCALE=%s is not a positive number; using 1\n", text);
      return 1.0;
    }
    return value;
  }();
  return scale;
}

std::chrono::milliseconds Scaled(std::chrono::milliseconds limit) {
  // Rounding up keeps a small positive limit from becoming zero: 1 ms at scale 0.1 stays 1 ms.
  return std::chrono::milliseconds(
      static_cast<std::chrono::milliseconds::rep>(std::ceil(limit.count() * TimeoutScale())));
}

std::chrono::milliseconds WaitDeadline() {
  return Scaled(60s);
}

::testing::AssertionResult WaitFor(const std::function<bool()>& condition, std::string_view what,
                                   std::chrono::milliseconds deadline) {
  const auto until = std::chrono::steady_clock::now() + deadline;
  for (auto pause = 2ms;; pause = std::min<std::chrono::milliseconds>(pause * 2, 50ms)) {
    // Checking the condition before the clock gives even a zero deadline one check.
    if (condition()) return ::testing::AssertionSuccess();
    const auto now = std::chrono::steady_clock::now();
    if (now >= until) break;
    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(pause, until - now));
  }
  return ::testing::AssertionFailure()
         << "timed out after " << deadline.count() << " ms waiting for " << what;
}

::testing::AssertionResult WaitForPath(const std::string& path,
                                       std::chrono::milliseconds deadline) {
  return WaitFor([&] { return ::access(path.c_str(), F_OK) == 0; }, path, deadline);
}

}  // namespace tamso::harness
