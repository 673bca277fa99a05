// The Expo scheme read from app.json without running the Expo tooling, and
// the preflight errors that explain a missing, unreadable or mismatched one.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::build {

struct expoNativeScheme {
  std::string scheme;
  bool useExpPrefix = false;
  bool hasAppJSON = false;
  bool hasDynamicConfig = false;
};
struct expoSchemePreflightError {
  std::string summary;
  std::vector<std::string> details;
  std::string Text() const { return summary; }
};
base::Result<expoNativeScheme> detectExpoNativeScheme(const std::string& dir);
bool hasExpoDynamicConfig(const std::string& dir);
std::string parseExpoSchemeValue(const base::json::Value* raw);
expoSchemePreflightError newExpoSchemeMismatchError(std::string_view app_json_scheme,
                                                    std::string_view configured_scheme);

}  // namespace tamso::build
