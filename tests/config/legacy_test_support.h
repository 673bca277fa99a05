// Helpers for tests of the older-layout migration: documents from YAML text
// and change records in a compact form.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "config/legacy_changes.h"
#include "config/yaml_document.h"

namespace tamso::config::testing {

// The older-layout document of the text, read by the lenient loader.
inline base::json::Value LegacyDoc(std::string_view yaml) {
  auto loaded = loadLegacyMigrationYAMLDocument(yaml);
  EXPECT_TRUE(loaded.ok()) << (loaded.ok() ? "" : loaded.error().text()) << "\n" << yaml;
  return loaded.ok() ? loaded->document : base::json::Value::object();
}

// A record as "code@dotted.path".
inline std::vector<std::string> CodesAt(const LegacyChanges& changes) {
  std::vector<std::string> out;
  for (const LegacyConfigOmission& c : changes)
    out.push_back(c.Code + "@" + joinLegacyPath(c.Path));
  return out;
}

}  // namespace tamso::config::testing
