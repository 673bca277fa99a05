/*
 * Turns "key=Scheme" entries into a map and writes each scheme into the matching recipe of the
 * draft. Entries pass through parseXcodeSchemeOverrides, then applyXcodeSchemeOverrides, which
 * hands each recipe to setBuildPlatformScheme; that fills the "-scheme *" placeholder or, without
 * one, rewrites the scheme arguments found by replaceXcodeSchemeArguments. The remaining functions
 * only read recipes and keys, to decide what to ask, list and describe. No state is kept outside
 * the draft.
 */
#include "projectinit/xcode_schemes.h"

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/xcode.h"
#include "projectinit/draft.h"

namespace tamso::projectinit {

namespace text = base::text;

namespace {

// Matched literally, with exactly one space, both when filling in a scheme and when deciding
// whether to prompt for one.
constexpr std::string_view kSchemePlaceholder = "-scheme *";

// Blanks that may separate the flag from its argument. Line breaks are left out, so an argument on
// the next line is not taken for the scheme.
bool schemeArgBlank(char c) {
  return c == ' ' || c == '\t';
}

// Ends an unquoted argument; unlike schemeArgBlank it includes line breaks, so a match in a
// multi-line command stops at the end of its line.
bool schemeArgSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

// The scheme single-quoted for the shell, as ApplySchemeToCommand writes it.
std::string quotedSchemeArgument(std::string_view scheme) {
  // The result holds the flag as well as the value, as in -scheme 'App', so the caller must drop
  // the old flag together with its argument.
  return build::ApplySchemeToCommand(kSchemePlaceholder, scheme);
}

}  // namespace

// Splits at the first "=", so a scheme may contain one itself: "ios-dev=App=Beta" gives key
// "ios-dev" and scheme "App=Beta". Blank entries are skipped, and the first malformed one fails
// the whole call.
base::Result<std::map<std::string, std::string>> parseXcodeSchemeOverrides(
    const std::vector<std::string>& entries) {
  std::map<std::string, std::string> out;
  for (const std::string& entry : entries) {
    std::string_view trimmed = text::TrimSpace(entry);
    if (trimmed.empty()) continue;
    size_t eq = trimmed.find('=');
    if (eq == std::string_view::npos) {
      return base::Error("invalid --xcode-scheme " + base::Quote(entry) +
                         " (expected <platform_key>=<scheme>)");
    }
    std::string key = text::Trimmed(trimmed.substr(0, eq));
    std::string scheme = text::Trimmed(trimmed.substr(eq + 1));
    if (key.empty()) {
      return base::Error("invalid --xcode-scheme " + base::Quote(entry) +
                         ": platform key cannot be empty");
    }
    if (scheme.empty()) {
      return base::Error("invalid --xcode-scheme " + base::Quote(entry) +
                         ": scheme cannot be empty");
    }
    out[key] = scheme;
  }
  return out;
}

base::Result<initOverrideOptions> newInitOverrideOptions(const std::vector<std::string>& entries,
                                                         bool allow_interactive_prompts) {
  initOverrideOptions options;
  options.AllowInteractivePrompts = allow_interactive_prompts;
  options.XcodeSchemeOverrides = TAMSO_TRY(parseXcodeSchemeOverrides(entries));
  return options;
}

// A null draft or an empty map is Ok and changes nothing. An unknown key fails with the draft
// untouched, since the checks finish before the first edit.
base::Status applyXcodeSchemeOverrides(initConfigDraft* draft,
                                       const std::map<std::string, std::string>& overrides) {
  if (draft == nullptr || overrides.empty()) return base::Ok();
  for (const auto& entry : overrides) {
    if (draft->Build.Recipes.count(entry.first) == 0) {
      std::vector<std::string> keys = platformKeys(draft);
      std::string available = keys.empty() ? "(none)" : text::Join(keys, ", ");
      return base::Error("unknown build platform key " + base::Quote(entry.first) +
                         " in --xcode-scheme (available: " + available + ")");
    }
  }
  for (const auto& [key, scheme] : overrides) {
    // The loop above proved that the key exists, so operator[] cannot add a recipe here.
    initBuildRecipeDraft& recipe = draft->Build.Recipes[key];
    recipe = setBuildPlatformScheme(scheme, recipe);
  }
  return base::Ok();
}

// `pos` marks the first character not yet copied to the output, and each pass moves it beyond the
// flag just found, so the loop ends. With scheme App, "xcodebuild -scheme Old -quiet" finds the
// flag at 11 and the argument from 19 to 22; the output is "xcodebuild ", then -scheme 'App', then
// " -quiet".
replacedSchemeArguments replaceXcodeSchemeArguments(std::string_view command,
                                                    std::string_view scheme) {
  replacedSchemeArguments out;
  constexpr std::string_view kFlag = "-scheme";
  size_t pos = 0;
  while (pos < command.size()) {
    size_t at = command.find(kFlag, pos);
    if (at == std::string_view::npos) break;
    size_t i = at + kFlag.size();
    size_t blanks = i;
    while (i < command.size() && schemeArgBlank(command[i]))
      ++i;
    // No blank follows, as in "-schemes", or the command ends here: the text is copied through and
    // the search resumes after it.
    if (i == blanks || i >= command.size()) {
      out.command.append(command.substr(pos, at + kFlag.size() - pos));
      pos = at + kFlag.size();
      continue;
    }
    size_t end = std::string_view::npos;
    char c = command[i];
    if (c == '\'' || c == '"') {
      // A quoted argument runs through the next quote of the same kind, so 'My App' is one
      // argument. Without a closing quote, `end` stays unset and the text is read as an unquoted
      // run.
      size_t close = command.find(c, i + 1);
      if (close != std::string_view::npos) end = close + 1;
    }
    if (end == std::string_view::npos) {
      // Spaces and tabs are already skipped, so this is a line break or similar: the flag has no
      // argument on its line and is kept as it stands.
      if (schemeArgSpace(c)) {
        out.command.append(command.substr(pos, at + kFlag.size() - pos));
        pos = at + kFlag.size();
        continue;
      }
      end = i;
      while (end < command.size() && !schemeArgSpace(command[end]))
        ++end;
    }
    out.command.append(command.substr(pos, at - pos));
    out.command.append(quotedSchemeArgument(scheme));
    out.matched = true;
    pos = end;
  }
  if (pos < command.size()) out.command.append(command.substr(pos));
  if (!out.matched) out.command = std::string(command);
  return out;
}

// Works on a copy, and a blank scheme returns it unchanged, earlier Scheme included. Otherwise
// Scheme is recorded even if there is no command to edit. Changing the command also clears the
// placeholder mark, after which a merge lets this command replace the one in an existing
// configuration.
initBuildRecipeDraft setBuildPlatformScheme(std::string_view scheme_in,
                                            const initBuildRecipeDraft& recipe) {
  initBuildRecipeDraft out = recipe;
  std::string scheme = text::Trimmed(scheme_in);
  if (scheme.empty()) return out;
  out.Scheme = scheme;
  std::string command = out.primaryBuildCommand();
  if (command.empty()) return out;
  if (command.find(kSchemePlaceholder) != std::string::npos) {
    out.setPrimaryBuildCommand(build::ApplySchemeToCommand(command, scheme));
    return out;
  }
  replacedSchemeArguments replaced = replaceXcodeSchemeArguments(command, scheme);
  if (replaced.matched) out.setPrimaryBuildCommand(replaced.command);
  return out;
}

bool shouldPromptForXcodeScheme(const initBuildRecipeDraft& recipe) {
  return isRunnableInitBuildRecipe(recipe) &&
         recipe.primaryBuildCommand().find(kSchemePlaceholder) != std::string::npos;
}

std::vector<std::string> xcodeSchemePlatformKeys(const initConfigDraft* draft) {
  std::vector<std::string> keys;
  if (draft == nullptr) return keys;
  for (const auto& [key, recipe] : draft->Build.Recipes) {
    // A recorded Scheme is enough to list the key, even when the command has no scheme argument to
    // show it.
    if (recipe.primaryBuildCommand().find("-scheme ") != std::string::npos ||
        !text::TrimSpace(recipe.Scheme).empty()) {
      keys.push_back(key);
    }
  }
  return keys;
}

std::vector<std::string> orderedBuildPlatformKeysForReview(const initConfigDraft* draft) {
  std::vector<std::string> keys;
  if (draft == nullptr || draft->Build.Recipes.empty()) return keys;
  // Sets the order of the leading keys; those the draft lacks are skipped. Recipes "android-ci",
  // "ios-dev" and "web" come out as "ios-dev", "android-ci", "web".
  constexpr std::string_view kFirst[] = {"ios-dev", "android-dev", "ios-ci", "android-ci"};
  for (std::string_view key : kFirst) {
    if (draft->Build.Recipes.count(std::string(key)) != 0) keys.emplace_back(key);
  }
  for (const auto& entry : draft->Build.Recipes) {
    bool listed = false;
    for (std::string_view key : kFirst)
      listed = listed || entry.first == key;
    if (!listed) keys.push_back(entry.first);
  }
  return keys;
}

std::string describeBuildPlatformStream(std::string_view key) {
  if (key == "ios-ci") return "iOS CI / preview build";
  if (key == "ios-dev") return "iOS development build for local iteration";
  if (key == "android-ci") return "Android CI / preview build";
  if (key == "android-dev") return "Android development build for local iteration";
  std::string lower = text::ToLower(text::TrimSpace(key));
  auto has = [&](std::string_view part) { return lower.find(part) != std::string::npos; };
  // The order of these tests decides for keys that match several: "ios-dev-preview" is described
  // as a development build, because "dev" is tried before "preview", and a key naming both
  // platforms with no other mark is an iOS build.
  if (has("ios") && has("dev")) return "iOS development build for local iteration";
  if (has("android") && has("dev")) return "Android development build for local iteration";
  if (has("ios") && (has("ci") || has("preview"))) return "iOS CI / preview build";
  if (has("android") && (has("ci") || has("preview"))) return "Android CI / preview build";
  if (has("ios")) return "iOS build";
  if (has("android")) return "Android build";
  return "Custom build";
}

}  // namespace tamso::projectinit
