/*
 * Reads the Expo scheme straight from app.json and builds the errors shown when that cannot work.
 * Detection notes whether a dynamic config exists, then reads and parses app.json, and picks
 * expo.scheme or, failing that, expo.slug with the prefix flag set. A missing app.json is a normal
 * result, while an unreadable or malformed one is an error. The result may hold an empty scheme,
 * which the caller has to handle.
 */
#include "build/expo_scheme.h"

#include <fmt/format.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "base/gotext.h"
#include "base/json/value.h"
#include "base/text.h"

namespace tamso::build {

namespace {

// Looks at the entry itself without following links, so a dangling app.json link counts as present
// and ends in the read error instead of passing for a missing file.
bool entryExists(const std::string& path) {
  std::error_code ec;
  return std::filesystem::symlink_status(path, ec).type() !=
             std::filesystem::file_type::not_found &&
         !ec;
}

}  // namespace

bool hasExpoDynamicConfig(const std::string& dir) {
  return entryExists(dir + "/app.config.js") || entryExists(dir + "/app.config.ts");
}

std::string parseExpoSchemeValue(const base::json::Value* raw) {
  if (!raw || raw->is_null()) return "";
  if (raw->is_string()) return raw->get<std::string>();
  if (raw->is_array()) {
    // One element that is not a string voids the whole array, even after a usable one: ["a", 1]
    // gives an empty result, ["", " b "] gives "b".
    for (const auto& item : *raw) {
      if (!item.is_string()) return "";
    }
    for (const auto& item : *raw) {
      std::string_view s = base::text::TrimSpace(item.get_ref<const std::string&>());
      if (!s.empty()) return std::string(s);
    }
  }
  return "";
}

base::Result<expoNativeScheme> detectExpoNativeScheme(const std::string& dir) {
  expoNativeScheme out;
  out.hasDynamicConfig = hasExpoDynamicConfig(dir);
  const std::string path = (std::filesystem::path(dir) / "app.json").string();
  if (!entryExists(path)) return out;
  std::ifstream in(path, std::ios::binary);
  std::stringstream buf;
  if (in) buf << in.rdbuf();
  if (!in || in.bad()) {
    return base::Error::Of(expoSchemePreflightError{
        "Could not read Expo app.json before creating a dev build",
        {fmt::format("Tamso tried to inspect {} to find expo.scheme.", path),
         "Fix the file read error, or configure a unique scheme in the Expo app config and rerun "
         "tamso init --detect"}});
  }
  out.hasAppJSON = true;
  auto parse_failure = [&] {
    return base::Error::Of(expoSchemePreflightError{
        "Could not parse Expo app.json before creating a dev build",
        {"Tamso needs expo.scheme before building because hot reload opens the Expo dev client "
         "with a deep link.",
         fmt::format("Fix {} JSON, then run the build again.", path)}});
  };
  auto doc = base::json::Parse(buf.str());
  if (!doc.ok() || !doc->is_object()) return parse_failure();
  // Points into doc, so doc has to outlive its use below.
  const base::json::Value* scheme_raw = nullptr;
  std::string slug;
  if (doc->contains("expo") && !(*doc)["expo"].is_null()) {
    const auto& expo = (*doc)["expo"];
    if (!expo.is_object()) return parse_failure();
    if (expo.contains("scheme")) scheme_raw = &expo["scheme"];
    if (expo.contains("slug")) {
      const auto& s = expo["slug"];
      if (s.is_string()) {
        slug = s.get<std::string>();
      } else if (!s.is_null()) {
        // A slug of the wrong type is an error, whereas a scheme of the wrong type reads as empty
        // and falls back to the slug.
        return parse_failure();
      }
    }
  }
  std::string scheme(base::text::TrimSpace(parseExpoSchemeValue(scheme_raw)));
  std::string trimmed_slug(base::text::TrimSpace(slug));
  // With no scheme, slug "shop" gives scheme "shop" with the prefix flag. With neither, the scheme
  // stays empty and the flag false.
  if (!scheme.empty() || trimmed_slug.empty()) {
    out.scheme = scheme;
    out.useExpPrefix = false;
  } else {
    out.scheme = trimmed_slug;
    out.useExpPrefix = true;
  }
  return out;
}

expoSchemePreflightError newExpoSchemeMismatchError(std::string_view app_json_scheme,
                                                    std::string_view configured_scheme) {
  return {"Expo scheme mismatch before creating a dev build",
          {fmt::format("app.json expo.scheme is {}, but .tamso/config.yaml "
                       "hotreload.providers.expo.app_scheme is {}.",
                       base::Quote(app_json_scheme), base::Quote(configured_scheme)),
           "These must match so the installed dev client can handle the deep link Tamso opens "
           "for hot reload.",
           fmt::format("Use one value in the Expo app config (for example {}), then run tamso "
                       "init --detect",
                       app_json_scheme)}};
}

}  // namespace tamso::build
