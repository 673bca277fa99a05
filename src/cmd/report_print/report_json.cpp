/*
 * Turns a raw report into the indented JSON text that users see: parse, convert numbers, drop the
 * internal keys, write. The middle steps change one decoded value in place, and parse and write
 * failures come back under different prefixes.
 */
#include "cmd/report_print/report_json.h"

#include "base/json/writer.h"

namespace tamso::cmd {

namespace {

// Rewrites integer leaves in place and leaves strings, booleans and null alone. Integers beyond
// 2^53 are rounded, for example 9007199254740993 becomes 9007199254740992.
void numbersAsDoubles(base::json::Value& value) {
  if (value.is_object() || value.is_array()) {
    for (auto& item : value)
      numbersAsDoubles(item);
  } else if (value.is_number_integer() || value.is_number_unsigned()) {
    value = value.get<double>();
  }
}

}  // namespace

const std::set<std::string, std::less<>>& internalReportJSONKeys() {
  static const std::set<std::string, std::less<>> keys = {
      "expected_states",
      "run_config",
      "s3_bucket",
      "video_s3_key",
      "device_logs_s3_key",
      "screenshot_before_s3_key",
      "screenshot_before_clean_s3_key",
      "screenshot_after_s3_key",
      "grounding_crop_s3_key",
  };
  return keys;
}

void sanitizeUserFacingReportJSON(base::json::Value& value) {
  if (value.is_object()) {
    const auto& internal = internalReportJSONKeys();
    // The loop has no step of its own: erase already returns the next member, and advancing after
    // it would skip one. A removed member takes its whole subtree with it, so only kept members
    // are descended into.
    for (auto it = value.begin(); it != value.end();) {
      if (internal.count(it.key())) {
        it = value.erase(it);
      } else {
        sanitizeUserFacingReportJSON(it.value());
        ++it;
      }
    }
  } else if (value.is_array()) {
    for (auto& item : value)
      sanitizeUserFacingReportJSON(item);
  }
}

base::Result<std::string> marshalPrettyJSON(const base::json::Value& value) {
  auto text = base::json::Write(value, {.indent = true, .newline = false, .escape_html = false});
  if (!text.ok()) return base::Error::Wrap("failed to format report JSON", text.error());
  return std::move(*text);
}

base::Result<std::string> marshalUserFacingReportJSON(base::json::Value& value) {
  sanitizeUserFacingReportJSON(value);
  return marshalPrettyJSON(value);
}

base::Result<base::json::Value> decodeReportJSON(std::string_view raw) {
  auto value = base::json::Parse(raw);
  if (!value.ok()) return base::Error::Wrap("failed to parse report JSON", value.error());
  numbersAsDoubles(*value);
  return std::move(*value);
}

base::Result<std::string> buildUserFacingReportJSON(std::string_view raw) {
  base::json::Value value = TAMSO_TRY(decodeReportJSON(raw));
  return marshalUserFacingReportJSON(value);
}

}  // namespace tamso::cmd
