// Waits that hold on a slow or busy machine: a wait polls its condition with
// short sleeps until a generous deadline, which TAMSO_TEST_TIMEOUT_SCALE (a
// positive number, default 1) multiplies.
#pragma once

#include <gtest/gtest-assertion-result.h>

#include <chrono>
#include <functional>
#include <string_view>

namespace tamso::harness {

// TAMSO_TEST_TIMEOUT_SCALE, or 1 when it is unset or not a positive number.
double TimeoutScale();

// A limit times the scale: for a limit that a slow machine stretches (a limit
// of the program that a test sets, or a wait of the harness).
std::chrono::milliseconds Scaled(std::chrono::milliseconds limit);

// The default deadline of every wait: 60 s times the scale.
std::chrono::milliseconds WaitDeadline();

// Checks condition at once and then every few milliseconds until it holds or
// deadline has passed (it is checked once more at the deadline). The failure
// names what was awaited and for how long.
::testing::AssertionResult WaitFor(const std::function<bool()>& condition, std::string_view what,
                                   std::chrono::milliseconds deadline = WaitDeadline());

// Waits until path exists.
::testing::AssertionResult WaitForPath(const std::string& path,
                                       std::chrono::milliseconds deadline = WaitDeadline());

}  // namespace tamso::harness
