// Helpers for tests of the configuration document: expected failures and
// small documents.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/json/codec.h"
#include "config/config_error.h"

namespace tamso::config::testing {

inline constexpr char kProjectID[] = "0b4c9f5e-8f6a-4c53-9d7e-3f1a2b3c4d5e";
inline constexpr char kAppID[] = "5f0e4a3b-2c1d-4e5f-8a9b-0c1d2e3f4a5b";
inline constexpr char kAppID2[] = "9a8b7c6d-5e4f-4a3b-9c2d-1e0f9a8b7c6d";
inline constexpr char kWorkflowID[] = "c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f";

// The ConfigError a failure should be. The line and shape of a value of the
// wrong shape are checked when given.
struct Want {
  std::string stage;
  std::string code;
  std::vector<std::string> path;
  std::string message;
  std::optional<int> line;
  std::optional<std::string> shape;
};

inline std::string Describe(const ConfigError& e) {
  return base::json::Encode(e).value_or("?");
}

// Checks that `status` failed with exactly the ConfigError `want`, whose text
// is the message, or stage and code.
template <class R>
::testing::AssertionResult FailsWith(const R& result, const Want& want) {
  if (result.ok()) return ::testing::AssertionFailure() << "succeeded";
  const ConfigError* e = AsConfigError(result.error());
  if (e == nullptr) {
    return ::testing::AssertionFailure() << "not a ConfigError: " << result.error().text();
  }
  ConfigError expected{.Stage = want.stage,
                       .Code = want.code,
                       .Path = want.path,
                       .Message = want.message,
                       .Line = e->Shape.empty() ? 0 : want.line.value_or(e->Line),
                       .Shape = want.shape.value_or(e->Shape)};
  if (!(*e == expected)) {
    return ::testing::AssertionFailure()
           << "got " << Describe(*e) << "\nwant " << Describe(expected);
  }
  std::string text = want.message.empty() ? want.stage + ": " + want.code : want.message;
  if (result.error().text() != text) {
    return ::testing::AssertionFailure() << "text " << result.error().text();
  }
  return ::testing::AssertionSuccess();
}

// Checks that a plain (non-ConfigError) failure has the given text.
template <class R>
::testing::AssertionResult FailsPlain(const R& result, std::string_view text) {
  if (result.ok()) return ::testing::AssertionFailure() << "succeeded";
  if (AsConfigError(result.error()) != nullptr) {
    return ::testing::AssertionFailure()
           << "a ConfigError: " << Describe(*AsConfigError(result.error()));
  }
  if (result.error().text() != text) {
    return ::testing::AssertionFailure() << "text " << result.error().text();
  }
  return ::testing::AssertionSuccess();
}

// The contract failure "invalid_contract" at `path`; `message` is its text
// when the check gives one.
inline Want Invalid(std::vector<std::string> path, std::string message = "") {
  return {"contract", "invalid_contract", std::move(path), std::move(message)};
}

// A document with the project section and `rest` after it.
inline std::string Doc(std::string_view rest) {
  return std::string("project:\n    id: ") + kProjectID + "\n" + std::string(rest);
}

// Indents every line of `text` by `spaces`.
inline std::string Indent(std::string_view text, int spaces) {
  std::string out;
  std::string pad(spaces, ' ');
  bool start = true;
  for (char c : text) {
    if (start && c != '\n') out += pad;
    out += c;
    start = c == '\n';
  }
  return out;
}

// A document whose build section has one profile "dev" with an iOS recipe
// whose keys are `recipe` (YAML at recipe level, unindented).
inline std::string IOSRecipeDoc(std::string_view recipe, std::string_view framework = "ios") {
  return Doc("build:\n    framework: " + std::string(framework) +
             "\n    profiles:\n        dev:\n            ios:\n" + Indent(recipe, 16));
}

}  // namespace tamso::config::testing
