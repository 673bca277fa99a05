/*
 * Looks up fields in build metadata and turns a missing key or an unexpected type into an empty
 * string or a null pointer, so callers need no type checks.
 */
#include "buildselection/metadata_fields.h"

#include "base/trimmed.h"

namespace tamso::buildselection {

namespace {

std::string TextOf(const base::json::Value& v) {
  if (v.is_string()) return base::text::Trimmed(v.get_ref<const std::string&>());
  // Bytes are viewed as characters without conversion, then trimmed like a string.
  if (v.is_binary()) {
    const auto& bytes = v.get_binary();
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return base::text::Trimmed(text);
  }
  return "";
}

}  // namespace

std::string readString(const base::json::Object& metadata, std::string_view key) {
  auto it = metadata.find(std::string(key));
  return it == metadata.end() ? "" : TextOf(it->second);
}

std::string readString(const base::json::Value& object, std::string_view key) {
  if (!object.is_object()) return "";
  auto it = object.find(std::string(key));
  return it == object.end() ? "" : TextOf(*it);
}

const base::json::Value* toStringMap(const base::json::Object& metadata, std::string_view key) {
  auto it = metadata.find(std::string(key));
  if (it == metadata.end() || !it->second.is_object()) return nullptr;
  // Points into metadata, so the result is valid only while that entry stays in place.
  return &it->second;
}

}  // namespace tamso::buildselection
