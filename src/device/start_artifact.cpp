/*
 * Turns what was given for a start (an address, a build version, an app, names of launch
 * configurations) into the values a session needs, asking the service only for what the input
 * lacks. Artifact and platform are worked out separately, each trying its sources in a fixed
 * order. Launch configuration names all pass through ResolveLaunchVar, then through checks of kind
 * and stored value, and come out as ids without duplicates. Nothing is kept between calls.
 */
#include "device/start_artifact.h"

#include <fmt/format.h>

#include <set>

#include "api/apps.h"
#include "api/apps_service.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"

namespace tamso::device {

using base::Error;
using base::text::TrimSpace;

// --- ClientResolver ---

base::Result<api::BuildVersionDetail> ClientResolver::GetBuildVersionDownloadURL(
    const base::Context& ctx, std::string_view build_version_id) const {
  return apps_.GetBuildVersionDownloadURL(ctx, build_version_id);
}

base::Result<std::optional<api::BuildVersion>> ClientResolver::GetLatestBuildVersion(
    const base::Context& ctx, std::string_view app_id) const {
  return apps_.GetLatestBuildVersion(ctx, app_id);
}

base::Result<api::App> ClientResolver::GetApp(const base::Context& ctx,
                                              std::string_view app_id) const {
  return apps_.GetApp(ctx, app_id);
}

base::Result<api::OrgLaunchVariablesResponse> VariablesResolver::ListOrgLaunchVariables(
    const base::Context& ctx) const {
  return variables_.ListOrgLaunchVariables(ctx);
}

// --- Start artifact ---

namespace {

// Takes the download address, app and package of a build version's detail.
void applyDetail(const api::BuildVersionDetail& detail, ResolvedStartArtifact& out) {
  out.AppURL = base::text::Trimmed(detail.download_url);
  // The build's own app id replaces the one given, but only if it is not blank. The package works
  // the other way round: one that was given stays, and the detail only fills a gap.
  if (std::string app = base::text::Trimmed(detail.app_id); !app.empty()) out.AppID = app;
  if (out.AppPackage.empty()) out.AppPackage = base::text::Trimmed(detail.package_name);
}

}  // namespace

// An address that was given wins, then the build version, then the latest build of the app. Inputs
// are trimmed first, so one of only spaces counts as not given.
base::Result<ResolvedStartArtifact> ResolveStartArtifact(const base::Context& ctx,
                                                         const ArtifactResolver& resolver,
                                                         const StartArtifactOptions& options) {
  ResolvedStartArtifact out{
      base::text::Trimmed(options.AppID), base::text::Trimmed(options.BuildVersionID),
      base::text::Trimmed(options.AppURL), base::text::Trimmed(options.AppPackage)};
  if (out.AppURL.empty() && !out.BuildID.empty()) {
    auto detail = resolver.GetBuildVersionDownloadURL(ctx, out.BuildID);
    if (!detail.ok()) {
      return Error::Wrap(fmt::format("failed to resolve build version {}", out.BuildID),
                         detail.error());
    }
    if (TrimSpace(detail->download_url).empty()) {
      return Error(fmt::format("build version {} has no download URL", out.BuildID));
    }
    applyDetail(*detail, out);
  }
  // Without an address this point is reached only if no build version was given, as the branch
  // above either sets an address or fails. With no app either, the result comes back without an
  // address and without an error, so the caller has to check AppURL.
  if (!out.AppURL.empty() || out.AppID.empty()) return out;

  const std::string app_id = out.AppID;
  auto latest = resolver.GetLatestBuildVersion(ctx, app_id);
  if (!latest.ok()) {
    return Error::Wrap(fmt::format("failed to resolve latest build for app {}", app_id),
                       latest.error());
  }
  // No latest build and a build with a blank id are treated alike, since neither can be asked for
  // a download.
  if (!latest->has_value() || TrimSpace((*latest)->id).empty()) {
    return Error(fmt::format("no builds found for app {}", app_id));
  }
  out.BuildID = base::text::Trimmed((*latest)->id);
  auto detail = resolver.GetBuildVersionDownloadURL(ctx, out.BuildID);
  if (!detail.ok()) {
    return Error::Wrap(fmt::format("failed to resolve latest build artifact for app {}", app_id),
                       detail.error());
  }
  if (TrimSpace(detail->download_url).empty()) {
    return Error(fmt::format("latest build for app {} has no download URL", app_id));
  }
  applyDetail(*detail, out);
  return out;
}

// --- Platform inference ---

namespace {

// Judges by the file ending alone, ignoring case and whatever follows the first ? or #.
// "Builds/Demo.APK?x=1" is cut to "builds/demo.apk" and gives "android". An ending not listed
// gives the empty string.
std::string platformFromAppURL(std::string_view url) {
  std::string lower = base::text::ToLower(TrimSpace(url));
  if (lower.empty()) return "";
  lower = lower.substr(0, lower.find_first_of("?#"));
  auto ends = [&](std::string_view suffix) { return lower.ends_with(suffix); };
  if (ends(".apk") || ends(".aab")) return "android";
  if (ends(".ipa") || ends(".app")) return "ios";
  return "";
}

base::Result<std::string> platformOfApp(const base::Context& ctx, const PlatformResolver& resolver,
                                        const std::string& app_id) {
  auto app = resolver.GetApp(ctx, app_id);
  if (!app.ok()) {
    return Error::Wrap(fmt::format("failed to resolve app {} for platform inference", app_id),
                       app.error());
  }
  std::string platform = base::text::ToLower(TrimSpace(app->platform));
  // Any other platform name becomes an empty string, not an error; only a failed lookup of the app
  // is one.
  if (platform == "ios" || platform == "android") return platform;
  return std::string();
}

}  // namespace

// An empty string in an ok result means that the platform could not be told. The ending of the
// given address is tried first and needs no request.
base::Result<std::string> InferPlatform(const base::Context& ctx, const PlatformResolver& resolver,
                                        const StartArtifactOptions& options) {
  if (std::string p = platformFromAppURL(options.AppURL); !p.empty()) return p;
  if (std::string build = base::text::Trimmed(options.BuildVersionID); !build.empty()) {
    auto detail = resolver.GetBuildVersionDownloadURL(ctx, build);
    if (!detail.ok()) {
      return Error::Wrap(
          fmt::format("failed to resolve build version {} for platform inference", build),
          detail.error());
    }
    if (std::string p = platformFromAppURL(detail->download_url); !p.empty()) return p;
    // The app named by the build settles the answer, even if that answer is empty; options.AppID
    // is then not consulted.
    if (std::string app = base::text::Trimmed(detail->app_id); !app.empty()) {
      return platformOfApp(ctx, resolver, app);
    }
  }
  if (std::string app = base::text::Trimmed(options.AppID); !app.empty()) {
    return platformOfApp(ctx, resolver, app);
  }
  return std::string();
}

// --- Launch configurations ---

base::Result<api::OrgLaunchVariable> ResolveLaunchVar(const base::Context& ctx,
                                                      const LaunchVarResolver& resolver,
                                                      std::string_view key_or_id) {
  // Tries id, then exact key, then key without regard to case, each over the whole list. With keys
  // "Token" and "TOKEN", "TOKEN" finds the second by exact match, while "token" matches both in
  // the last pass and is an error.
  const std::string wanted = base::text::Trimmed(key_or_id);
  if (wanted.empty()) return Error("launch variable key or ID cannot be empty");
  auto list = resolver.ListOrgLaunchVariables(ctx);
  if (!list.ok()) return Error::Wrap("failed to list launch variables", list.error());
  const auto& vars = list->result;
  // A loop of its own, so that an id match late in the list still goes before a key match near its
  // start.
  for (const auto& v : vars) {
    if (TrimSpace(v.id) == wanted) return v;
  }
  for (const auto& v : vars) {
    if (v.key == wanted) return v;
  }
  const api::OrgLaunchVariable* match = nullptr;
  for (const auto& v : vars) {
    if (!base::text::EqualFold(v.key, wanted)) continue;
    if (match) {
      return Error(fmt::format("multiple launch variables match {}; use the UUID instead",
                               base::Quote(key_or_id)));
    }
    // Points into list, which lives until the function returns; the result is a copy. The search
    // goes on after the first match, to notice a second one.
    match = &v;
  }
  if (match) return *match;
  return Error(fmt::format("launch variable {} not found", base::Quote(key_or_id)));
}

namespace {

constexpr std::string_view kKeyValue = "key_value";
constexpr std::string_view kIOSArguments = "ios_arguments";

// Resolves names to ids of the expected kind (empty: any supported kind).
base::Result<std::vector<std::string>> resolveLaunchConfigurationIDs(
    const base::Context& ctx, const LaunchVarResolver& resolver,
    const std::vector<std::string>& names, std::string_view expected) {
  std::vector<std::string> ids;
  std::set<std::string> added;
  for (const auto& name : names) {
    // The first name that fails ends the call, and no partial list is returned. Each name fetches
    // the list of variables anew.
    api::OrgLaunchVariable v = TAMSO_TRY(ResolveLaunchVar(ctx, resolver, name));
    // An entry without a kind counts as a key_value one.
    const std::string kind = v.kind.empty() ? std::string(kKeyValue) : v.kind;
    const std::string key = base::Quote(v.key);
    if (expected == kKeyValue && kind != kKeyValue) {
      return Error(
          fmt::format("launch configuration {} is an iOS argument set; use --launch-arg-set", key));
    }
    if (expected == kIOSArguments && kind != kIOSArguments) {
      return Error(
          fmt::format("launch configuration {} is an environment variable; use --launch-var", key));
    }
    // Matters only when expected is empty; with an expected kind the two checks above have already
    // settled it.
    if (kind != kKeyValue && kind != kIOSArguments) {
      return Error(
          fmt::format("launch configuration {} has unsupported kind {}", key, base::Quote(kind)));
    }
    // Only an explicit false is refused; an entry that does not say whether it has a value is let
    // through.
    if (v.has_value.has_value() && !*v.has_value) {
      return Error(kind == kIOSArguments
                       ? fmt::format("iOS argument set {} has no stored arguments", key)
                       : fmt::format("launch variable {} has no stored value", key));
    }
    // Duplicates are judged by id, so a key and an id naming the same entry give one id, at the
    // place of the first.
    if (added.insert(v.id).second) ids.push_back(v.id);
  }
  return ids;
}

}  // namespace

base::Result<std::vector<std::string>> ResolveLaunchVarIDs(const base::Context& ctx,
                                                           const LaunchVarResolver& resolver,
                                                           const std::vector<std::string>& names) {
  return resolveLaunchConfigurationIDs(ctx, resolver, names, kKeyValue);
}

// The result lists inherited configurations first, then variables, then argument sets. The groups
// are resolved in that order, and the first failure ends the call with a message naming its group.
base::Result<std::vector<std::string>> ResolveLaunchConfigurationSelection(
    const base::Context& ctx, const LaunchVarResolver& resolver,
    const std::vector<std::string>& inherited_ids, const std::vector<std::string>& launch_vars,
    const std::vector<std::string>& launch_arg_sets) {
  // The empty kind accepts both sorts, since inherited ids may mix them.
  auto inherited = resolveLaunchConfigurationIDs(ctx, resolver, inherited_ids, "");
  if (!inherited.ok()) {
    return Error::Wrap("failed to resolve inherited launch configurations", inherited.error());
  }
  auto vars = resolveLaunchConfigurationIDs(ctx, resolver, launch_vars, kKeyValue);
  if (!vars.ok()) return Error::Wrap("failed to resolve launch variables", vars.error());
  auto sets = resolveLaunchConfigurationIDs(ctx, resolver, launch_arg_sets, kIOSArguments);
  if (!sets.ok()) return Error::Wrap("failed to resolve iOS argument sets", sets.error());
  std::vector<std::string> out;
  std::set<std::string> seen;
  // Removes repeats across the groups; each group has already dropped its own. Inherited A, B with
  // variables B, C and set D gives A, B, C, D.
  for (const auto* list : {&*inherited, &*vars, &*sets}) {
    for (const auto& id : *list) {
      if (seen.insert(id).second) out.push_back(id);
    }
  }
  return out;
}

}  // namespace tamso::device
