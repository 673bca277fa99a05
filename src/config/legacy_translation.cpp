/*
 * Turns an older-layout document into the tree of a canonical configuration in two steps that meet
 * only in the document. prepareLegacyBuildForCanonicalTranslation edits it in place, settling
 * build.system or dropping a build section that holds nothing to translate. TranslateLegacyConfig
 * belongs after it, because it takes the document as const and refuses what is still undecided. It
 * fills project, session, build and pr_review in that order into one result, and the first step
 * that fails ends the translation with its error.
 */
#include "config/legacy_translation.h"

#include <map>
#include <set>
#include <utility>

#include "base/shell_quote.h"
#include "base/text.h"
#include "base/uuid.h"
#include "config/config_error.h"
#include "config/legacy_layout.h"

namespace tamso::config {

namespace {

// Stands in when defaults.timeout is missing, is no integer or is below 1; 1800 seconds are 30
// minutes.
constexpr int64_t kDefaultIdleTimeoutSeconds = 1800;
// Stands in when before_session has no timeout_seconds, a null one or an integer below 1.
constexpr int64_t kDefaultBeforeScriptTimeoutSeconds = 120;

// Keys must be lower case, because translateLegacyFramework lower-cases a name before looking it
// up. Names that carry a platform, such as "expo_ios", lose it here; legacyPlatformHint reads the
// platform from the same system value.
const std::map<std::string_view, std::string_view>& frameworkTable() {
  static const std::map<std::string_view, std::string_view> table = {
      {"ios", "ios"},
      {"xcode", "ios"},
      {"swift", "ios"},
      {"native_ios", "ios"},
      {"android", "android"},
      {"gradle", "android"},
      {"native_android", "android"},
      {"gradle (android)", "android"},
      {"react-native", "react_native"},
      {"react_native", "react_native"},
      {"react native", "react_native"},
      {"react_native_ios", "react_native"},
      {"react_native_android", "react_native"},
      {"expo", "expo"},
      {"expo_ios", "expo"},
      {"expo_android", "expo"},
      {"flutter", "flutter"},
  };
  return table;
}

bool isInteger(const LegacyTree* v) {
  return v != nullptr && v->is_number_integer();
}

// An integer value below 1 (unsigned values never are).
bool isIntegerBelowOne(const LegacyTree* v) {
  // The unsigned test comes before the read as int64_t, since a value above the signed range could
  // come out negative there and be taken for one below 1.
  return isInteger(v) && !v->is_number_unsigned() && v->get<int64_t>() < 1;
}

// The session section exists even for an empty document, because the idle timeout has a default.
// before_session and auth_bypass are copied whole, so keys that are not handled here pass through
// unchanged.
LegacyTree translateSession(const LegacyTree& document) {
  LegacyTree session = LegacyTree::object();
  const LegacyTree* timeout = legacyFind(legacyFindMapping(&document, "defaults"), "timeout");
  if (isInteger(timeout) && !isIntegerBelowOne(timeout)) {
    session["idle_timeout_seconds"] = *timeout;
  } else {
    session["idle_timeout_seconds"] = kDefaultIdleTimeoutSeconds;
  }
  if (const LegacyTree* before = legacyFindMapping(&document, "before_session")) {
    // The document is const, so the renaming and the default are applied to a copy.
    LegacyTree script = *before;
    if (auto it = script.find("script"); it != script.end()) {
      // The value is copied out before the erase, which destroys what the iterator points to.
      LegacyTree path = *it;
      script.erase(it);
      script["script_path"] = std::move(path);
    }
    const LegacyTree* t = legacyFind(&script, "timeout_seconds");
    // Missing, null and integers below 1 get the default, so 0 becomes 120 while 45 stays 45. A
    // value of another kind is left as it is.
    if (t == nullptr || t->is_null() || isIntegerBelowOne(t)) {
      script["timeout_seconds"] = kDefaultBeforeScriptTimeoutSeconds;
    }
    session["before_script"] = std::move(script);
  }
  if (const LegacyTree* auth = legacyFindMapping(&document, "auth_bypass")) {
    session["auth_bypass"] = *auth;
  }
  return session;
}

}  // namespace

base::Error legacyTranslationError(std::string_view code, const LegacyPath& path) {
  ConfigError e;
  e.Stage = kStageLegacyTranslation;
  e.Code = std::string(code);
  e.Path = path;
  return e.ToError();
}

// The error path is fixed at build.system, wherever the name came from. An empty name, which
// TranslateLegacyConfig is left with when its profiles cover both platforms and no system is
// given, is therefore blamed there too.
base::Result<std::string> translateLegacyFramework(std::string_view name) {
  auto it = frameworkTable().find(base::text::ToLower(name));
  if (it == frameworkTable().end()) {
    return legacyTranslationError("legacy_framework_ambiguous", {"build", "system"});
  }
  return std::string(it->second);
}

// Only names that settle the platform are listed. "expo" or "flutter" can mean either one and give
// empty text, which makes TranslateLegacyConfig refuse a build that has just a top-level command
// or output.
std::string legacyPlatformHint(const LegacyTree* value) {
  static const std::set<std::string_view> ios = {"ios",      "swift",      "xcode",
                                                 "expo_ios", "native_ios", "react_native_ios"};
  static const std::set<std::string_view> android = {"android",          "gradle",
                                                     "expo_android",     "native_android",
                                                     "gradle (android)", "react_native_android"};
  std::string v = base::text::ToLower(base::text::TrimSpace(legacyText(value)));
  if (ios.count(v) != 0) return "ios";
  if (android.count(v) != 0) return "android";
  return "";
}

// A missing id, a value that is not text and a text that is no UUID all end in the same error, so
// a caller cannot tell them apart.
base::Result<std::string> requireLegacyUUID(const LegacyTree* value, const LegacyPath& path) {
  if (auto id = legacyCanonicalUUID(value)) return *id;
  return legacyTranslationError("legacy_server_lookup_required", path);
}

// With the scheme "My App", "xcodebuild -scheme * build" becomes "xcodebuild -scheme 'My App'
// build"; the quoting keeps spaces and shell characters within one argument. Without a scheme the
// commands come back unchanged, star included, and list items that are not text are passed over.
LegacyTree materializeLegacyScheme(LegacyTree commands, std::string_view scheme) {
  if (scheme.empty() || !commands.is_array()) return commands;
  std::string quoted = base::ShellSingleQuote(scheme);
  static constexpr std::string_view placeholder = "-scheme *";
  for (LegacyTree& item : commands) {
    if (!item.is_string()) continue;
    std::string text = item.get<std::string>();
    size_t at = text.find(placeholder);
    if (at == std::string::npos) continue;
    text.replace(at, placeholder.size(), "-scheme " + quoted);
    item = text;
  }
  return commands;
}

LegacyTree translateLegacyRecipe(const LegacyTree& recipe, const LegacyTree* fallback_command,
                                 const LegacyTree* fallback_output) {
  LegacyTree out = LegacyTree::object();
  const LegacyTree* commands_value = legacyFind(&recipe, "commands");
  LegacyTree commands;
  if (commands_value == nullptr || commands_value->is_array()) {
    commands = commands_value != nullptr ? *commands_value : LegacyTree::array();
    // A missing or empty list falls back to the recipe's own command and then to the caller's.
    // With commands ["a"] and command "b" the result is just "a"; the two are not joined.
    if (commands.empty()) {
      std::string command = legacyText(legacyFind(&recipe, "command"));
      if (command.empty() && legacyIsText(fallback_command)) command = legacyText(fallback_command);
      if (!command.empty()) commands.push_back(command);
    }
  } else {
    commands = *commands_value;
  }
  out["build_commands"] =
      materializeLegacyScheme(std::move(commands), legacyText(legacyFind(&recipe, "scheme")));
  // Old key and new key; a null value is left out so that the canonical recipe lacks the key
  // instead of holding null.
  static const std::pair<std::string_view, std::string_view> copied[] = {
      {"app_id", "app_id"}, {"output", "output_path"}, {"image", "image"},
      {"env", "env"},       {"secrets", "secrets"},    {"caches", "caches"}};
  for (const auto& [from, to] : copied) {
    const LegacyTree* v = legacyFind(&recipe, from);
    if (v != nullptr && !v->is_null()) out[std::string(to)] = *v;
  }
  if (const LegacyTree* timeout = legacyFind(&recipe, "timeout");
      timeout != nullptr && !timeout->is_null()) {
    // Zero is dropped, which leaves timeout_seconds absent, while 600 is copied. Negative numbers
    // are copied too, so this is no range check.
    bool zero =
        isInteger(timeout) && !timeout->is_number_unsigned() && timeout->get<int64_t>() == 0;
    if (!zero) out["timeout_seconds"] = *timeout;
  }
  // legacyHas is also true for a null output, so the fallback applies only to a recipe without the
  // key.
  if (!legacyHas(&recipe, "output") && fallback_output != nullptr) {
    out["output_path"] = *fallback_output;
  }
  std::string setup = legacyText(legacyFind(&recipe, "setup"));
  if (!setup.empty()) out["setup_commands"] = LegacyTree::array({setup});
  return out;
}

// Gives a framework only when the commands that name one agree. Commands without a known pattern
// have no vote: "make" and "flutter build apk" give "flutter", while "npx expo run:ios" and
// "flutter build apk" give empty text.
std::string inferLegacyFrameworkFromCommands(const std::vector<std::string>& commands) {
  std::string found;
  for (const std::string& command : commands) {
    std::string lower = base::text::ToLower(command);
    std::string framework;
    // The first matching branch decides for a command, so one that calls both "npx expo" and
    // "react-native " counts as expo. The trailing space in "npx eas " and "react-native " keeps
    // longer words that merely begin the same way from matching.
    if (lower.find("npx expo") != std::string::npos ||
        lower.find("bunx expo") != std::string::npos ||
        lower.find("eas-cli") != std::string::npos || lower.find("npx eas ") != std::string::npos ||
        lower.find(" expo prebuild") != std::string::npos) {
      framework = "expo";
    } else if (lower.find("flutter build") != std::string::npos) {
      framework = "flutter";
    } else if (lower.find("react-native ") != std::string::npos) {
      framework = "react_native";
    }
    if (framework.empty()) continue;
    if (!found.empty() && found != framework) return "";
    found = framework;
  }
  return found;
}

// Collects the top-level command and those of each platform recipe. Absent or non-text ones enter
// as empty text, which matches no pattern and so does not disturb the vote.
std::string inferLegacyBuildFramework(const LegacyTree& build) {
  std::vector<std::string> commands = {legacyText(legacyFind(&build, "command"))};
  if (const LegacyTree* platforms = legacyFindMapping(&build, "platforms")) {
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      commands.push_back(legacyText(legacyFind(&it.value(), "command")));
      const LegacyTree* list = legacyFind(&it.value(), "commands");
      if (list != nullptr && list->is_array()) {
        for (const LegacyTree& item : *list)
          commands.push_back(legacyText(&item));
      }
    }
  }
  return inferLegacyFrameworkFromCommands(commands);
}

// The checks on system run from the surest evidence to the weakest: a name the table knows, the
// Swift Package Manager, the tools in the commands, then the platform keys. The first that decides
// ends the function.
void prepareLegacyBuildForCanonicalTranslation(LegacyTree& document) {
  LegacyTree* build = legacyFind(&document, "build");
  if (!legacyIsNonEmptyMapping(build)) {
    legacyErase(&document, "build");
    return;
  }
  LegacyTree* platforms = legacyFindMapping(build, "platforms");
  if (platforms != nullptr) {
    for (auto& recipe : *platforms) {
      if (!recipe.is_object()) continue;
      const LegacyTree* output = legacyFind(&recipe, "output");
      // Null and other non-text outputs read as empty text, so they are removed along with blank
      // ones.
      if (output != nullptr && base::text::TrimSpace(legacyText(output)).empty()) {
        recipe.erase("output");
      }
    }
  }
  std::string system(base::text::TrimSpace(legacyText(legacyFind(build, "system"))));
  if (translateLegacyFramework(system).ok()) return;
  if (base::text::EqualFold(system, "Swift Package Manager")) {
    (*build)["system"] = "ios";
    return;
  }
  // Commands are asked before platform keys, because a Flutter build with a single "ios" key would
  // otherwise be settled as plain ios.
  if (std::string inferred = inferLegacyBuildFramework(*build); !inferred.empty()) {
    (*build)["system"] = inferred;
    return;
  }
  // A set, so "ios-dev" and "ios-prod" count as one word and settle on ios, whereas "ios" and
  // "android" give two and leave system as it was.
  std::set<std::string> words;
  if (platforms != nullptr) {
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      std::string lower = base::text::ToLower(it.key());
      if (lower.find("ios") != std::string::npos) words.insert("ios");
      if (lower.find("android") != std::string::npos) words.insert("android");
    }
  }
  if (words.size() == 1) {
    (*build)["system"] = *words.begin();
    return;
  }
  bool no_platform_keys = platforms == nullptr || platforms->empty();
  auto blank = [&](std::string_view key) {
    return base::text::TrimSpace(legacyText(legacyFind(build, key))).empty();
  };
  // Reached when nothing settled the system. A section with no platforms, command, output or
  // caches is dropped, even if it names an unknown system; with any of these present it stays, and
  // TranslateLegacyConfig reports the unknown name. The erase ends the life of what build and
  // platforms point to, so it must stay the last step.
  if (no_platform_keys && blank("command") && blank("output") && !legacyHas(build, "caches")) {
    legacyErase(&document, "build");
  }
}

// Leaves the document untouched and returns either a whole result or an error, never a partial
// tree. A missing build or pr_review section is no error, but a project id is required.
base::Result<LegacyTree> TranslateLegacyConfig(const LegacyTree& document) {
  LegacyTree result = LegacyTree::object();
  std::string id = TAMSO_TRY(requireLegacyUUID(
      legacyFind(legacyFindMapping(&document, "project"), "id"), {"project", "id"}));
  result["project"] = LegacyTree::object({{"id", id}});
  result["session"] = translateSession(document);

  const LegacyTree* build = legacyFindMapping(&document, "build");
  LegacyTree profiles = LegacyTree::object();
  if (const LegacyTree* platforms = legacyFindMapping(build, "platforms")) {
    for (auto it = platforms->begin(); it != platforms->end(); ++it) {
      // Empty or non-mapping entries are skipped before their key is examined, so an unused entry
      // with an odd name causes no failure.
      if (!legacyIsNonEmptyMapping(&it.value())) continue;
      std::string platform = legacyPlatformOfKey(it.key());
      if (platform.empty()) {
        return legacyTranslationError("legacy_platform_ambiguous",
                                      {"build", "platforms", it.key()});
      }
      std::string profile = legacyProfileName(it.key(), platform);
      // Several keys may lead to one profile, each adding its own platform. The look-up creates a
      // null entry the first time, which is then made a mapping.
      LegacyTree& entry = profiles[profile];
      if (entry.is_null()) entry = LegacyTree::object();
      // Two keys that end at the same profile and platform are refused, since storing the second
      // would silently replace the first recipe.
      if (entry.contains(platform)) {
        return legacyTranslationError("legacy_profile_ambiguous", {"build", "platforms"});
      }
      entry[platform] = translateLegacyRecipe(it.value(), nullptr, nullptr);
    }
  }
  // A build without usable platform recipes becomes one development profile. An empty recipe is
  // translated with the top-level command and output as fallbacks, so it gets the same treatment
  // as a platform recipe.
  if (profiles.empty() && (legacyHas(build, "command") || legacyHas(build, "output"))) {
    std::string platform = legacyPlatformHint(legacyFind(build, "system"));
    if (platform.empty()) {
      return legacyTranslationError("legacy_platform_ambiguous", {"build", "command"});
    }
    profiles[kLegacyDevelopmentProfile] = LegacyTree::object(
        {{platform, translateLegacyRecipe(LegacyTree::object(), legacyFind(build, "command"),
                                          legacyFind(build, "output"))}});
  }
  if (legacyIsNonEmptyMapping(build) || !profiles.empty()) {
    std::string name = legacyText(legacyFind(build, "system"));
    if (name.empty() && !profiles.empty()) {
      std::set<std::string> platforms;
      for (const auto& profile : profiles) {
        for (auto it = profile.begin(); it != profile.end(); ++it)
          platforms.insert(it.key());
      }
      // With no system named, a single platform shared by all profiles serves as the framework
      // name; "ios" and "android" are themselves keys of the framework table.
      if (platforms.size() == 1) name = *platforms.begin();
    }
    std::string framework = TAMSO_TRY(translateLegacyFramework(name));
    LegacyTree out = LegacyTree::object();
    out["framework"] = framework;
    // The move empties profiles, so the scan for platform names has to come before it.
    out["profiles"] = std::move(profiles);
    if (const LegacyTree* caches = legacyFind(build, "caches")) out["caches"] = *caches;
    result["build"] = std::move(out);
  }

  if (const LegacyTree* review = legacyFindMapping(&document, "pr_review")) {
    // Comes last because the review step gets the result itself, with session and build already in
    // place.
    TAMSO_TRY(translateLegacyReview(*review, result));
  }
  return result;
}

}  // namespace tamso::config
