// Test content handed in from outside (an agent's YAML text): it must hold a
// test in the local test file format, with no key that format does not know,
// before anything of it is sent. Stored test files are read leniently by
// local_tests.h; this check is for content that replaces or creates a test.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::config {

// Why content without a list of blocks is not sent.
inline constexpr std::string_view kBlocksMissing =
    "test.blocks is missing: give the test's full list of blocks (\"blocks: []\" removes every "
    "step)";

struct TestContentRules {
  // The test must list its blocks ("blocks: []" says there are none); content
  // without them would replace every step with nothing.
  bool blocks_required = false;
};

// The payload of a refusal: content that is YAML but no test. Other failures
// of the check are the YAML reader's.
struct TestContentRefusal {
  std::string message;
  std::string Text() const { return message; }
};

// Fails, naming what is wrong and where, unless the text is one YAML document
// that is a mapping of "test" (a mapping) and optionally "_meta", whose keys
// at every level, blocks included, are those of the local test file, each
// given once.
base::Status CheckTestContent(std::string_view text, const TestContentRules& rules = {});

}  // namespace tamso::config
