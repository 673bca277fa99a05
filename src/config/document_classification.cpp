#include "config/document_classification.h"

#include <initializer_list>
#include <string_view>

#include "config/config_error.h"

namespace tamso::config {
namespace {

bool HasAny(const nlohmann::json* obj, std::initializer_list<std::string_view> keys) {
  if (obj == nullptr || !obj->is_object()) return false;
  for (std::string_view k : keys) {
    if (obj->contains(k)) return true;
  }
  return false;
}

// The value of key when it is an object; nullptr otherwise.
const nlohmann::json* Section(const nlohmann::json* doc, std::string_view key) {
  if (doc == nullptr || !doc->is_object()) return nullptr;
  auto it = doc->find(key);
  if (it == doc->end() || !it->is_object()) return nullptr;
  return &*it;
}

}  // namespace

base::Result<std::string> ClassifyConfigDocument(const nlohmann::json& document) {
  const nlohmann::json* doc = &document;
  const nlohmann::json* build = Section(doc, "build");
  const nlohmann::json* project = Section(doc, "project");
  const nlohmann::json* review = Section(doc, "pr_review");
  const nlohmann::json* review_build = Section(review, "build");

  bool canonical = HasAny(doc, {"session"}) || HasAny(build, {"framework", "profiles"}) ||
                   (review_build != nullptr && !review_build->empty());
  bool legacy =
      HasAny(doc, {"defaults", "hotreload", "before_session", "auth_bypass", "last_synced_at",
                   "tests", "workflows"}) ||
      HasAny(build, {"system", "root", "command", "output", "platforms", "source", "no_build"}) ||
      HasAny(project, {"name", "org_id"}) ||
      HasAny(review,
             {"preset", "skip_drafts", "path_filters", "label_filters", "actions", "builds"});

  if (canonical && legacy) {
    ConfigError e;
    e.Stage = kStageClassification;
    e.Code = "mixed_config_formats";
    return e.ToError();
  }
  return std::string(legacy ? kLayoutLegacy : kLayoutCanonical);
}

}  // namespace tamso::config
