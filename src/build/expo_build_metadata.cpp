/*
 * Finds the scheme and prefix setting of an Expo development client, either from the metadata of a
 * finished build or from the project directory. For a project, a static config is read directly,
 * while a dynamic one goes through a resolver whose JSON output is then parsed;
 * resolveExpoConfigWithTooling has the shape of such a resolver and runs the Expo command line.
 * Both routes end in newExpoDevClientBuildMetadata, so the same checks apply to stored and derived
 * values. An empty optional means that Expo does not apply, whereas an error means that the data
 * is there but unusable.
 */
#include "build/expo_build_metadata.h"

#include <fmt/format.h>
#include <unistd.h>

#include <filesystem>

#include "base/gotext.h"
#include "base/json/decoder.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/expo_scheme.h"
#include "config/base_urls.h"
#include "hotreload/dev_server_process.h"
#include "platform/proc/proc.h"

namespace tamso::build {

namespace {

// Limits in bytes on what is kept of the command's output, 1 MiB and 64 KiB. Going over the first
// one fails the call, because JSON that was cut short cannot be used.
constexpr size_t kMaxExpoStdout = 1048576;
constexpr size_t kMaxExpoStderr = 65536;
constexpr auto kExpoResolveTimeout = std::chrono::seconds(30);

}  // namespace

// Walks artifact_metadata, then expo_dev_client, then its two fields. A null pointer, or an outer
// object that is absent or null, gives an empty result; a value of the wrong kind is an error.
base::Result<std::optional<config::ProviderConfig>> expoProviderConfigFromBuildMetadata(
    const base::json::Object* metadata) {
  using Out = std::optional<config::ProviderConfig>;
  if (!metadata) return Out();
  auto it = metadata->find("artifact_metadata");
  if (it == metadata->end() || it->second.is_null()) return Out();
  if (!it->second.is_object()) {
    return base::Error(
        fmt::format("build metadata {} must be an object", base::Quote("artifact_metadata")));
  }
  auto dev = it->second.find("expo_dev_client");
  if (dev == it->second.end() || dev->is_null()) return Out();
  if (!dev->is_object()) return base::Error("Expo dev-client build metadata must be an object");
  // From here on the fields are required. Unlike the objects around them, a null field is not
  // taken as absent but fails the type check.
  auto scheme = dev->find("scheme");
  if (scheme == dev->end()) {
    return base::Error(
        fmt::format("Expo dev-client build metadata is missing {}", base::Quote("scheme")));
  }
  if (!scheme->is_string()) {
    return base::Error(
        fmt::format("Expo dev-client build metadata {} must be a string", base::Quote("scheme")));
  }
  auto prefix = dev->find("use_exp_prefix");
  if (prefix == dev->end()) {
    return base::Error(
        fmt::format("Expo dev-client build metadata is missing {}", base::Quote("use_exp_prefix")));
  }
  if (!prefix->is_boolean()) {
    return base::Error(fmt::format("Expo dev-client build metadata {} must be a boolean",
                                   base::Quote("use_exp_prefix")));
  }
  auto made = newExpoDevClientBuildMetadata(scheme->get<std::string>(), prefix->get<bool>());
  if (!made.ok()) return base::Error::Wrap("invalid Expo dev-client build metadata", made.error());
  config::ProviderConfig out;
  out.AppScheme = made->Scheme;
  out.UseExpPrefix = made->UseExpPrefix;
  return Out(std::move(out));
}

// Keeps what fits, yet reports the full size so that the writer does not see a short write. With
// maxBytes 10 and 8 bytes held, a chunk of 5 adds 2, sets exceeded and returns 5. Filling the
// buffer exactly does not set it.
size_t boundedCommandOutput::Write(std::string_view bytes) {
  // The comparison keeps the unsigned subtraction from wrapping round.
  size_t room = buffer.size() < maxBytes ? maxBytes - buffer.size() : 0;
  if (bytes.size() > room) exceeded = true;
  buffer.append(bytes.substr(0, std::min(room, bytes.size())));
  return bytes.size();
}

std::vector<std::string> recipeProcessEnvironment(const std::map<std::string, std::string>& env) {
  // The two fixed settings are written after the caller's, so they win: an env with CI "0" still
  // yields "CI=1".
  std::map<std::string, std::string> overrides = env;
  overrides["CI"] = "1";
  overrides["EXPO_NO_TELEMETRY"] = "1";
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    size_t eq = entry.find('=');
    // Inherited entries that are overridden are left out, so the child does not get two values for
    // one name. An entry without "=" is passed on unchanged.
    if (eq != std::string_view::npos && overrides.count(std::string(entry.substr(0, eq)))) continue;
    out.emplace_back(entry);
  }
  for (const auto& [k, v] : overrides)
    out.push_back(k + "=" + v);
  return out;
}

base::Result<std::string> resolveExpoConfigWithTooling(
    const base::Context& ctx, const std::string& project_root,
    const std::map<std::string, std::string>& env) {
  // The project's own Expo when it is installed; otherwise npx, which must
  // never download a package the project does not have.
  const std::string local_expo = project_root + "/node_modules/.bin/expo";
  std::error_code ec;
  // With the error code this overload does not throw; a path that cannot be checked counts as not
  // installed.
  const bool has_local = std::filesystem::exists(local_expo, ec);
  platform::proc::Command cmd =
      has_local ? platform::proc::MakeCommand({local_expo, "config", "--json"})
                : platform::proc::MakeCommand({"npx", "--no", "expo", "config", "--json"});
  cmd.dir = project_root;
  cmd.env = recipeProcessEnvironment(env);
  cmd.new_process_group = true;
  cmd.terminate_grace = std::chrono::seconds(2);
  // Shared with the callbacks, which hold their own references, so the buffers outlive whichever
  // side finishes first.
  auto out = std::make_shared<boundedCommandOutput>();
  out->maxBytes = kMaxExpoStdout;
  auto err = std::make_shared<boundedCommandOutput>();
  err->maxBytes = kMaxExpoStderr;
  cmd.stdout_to = platform::proc::Output::Chunks([out](std::string_view b) { out->Write(b); });
  cmd.stderr_to = platform::proc::Output::Chunks([err](std::string_view b) { err->Write(b); });
  auto started = platform::proc::Process::Start(cmd);
  if (!started.ok()) return started.error();
  auto state = started->Wait(ctx);
  if (!state.ok()) {
    // The context's own error goes first, so the caller sees a cancellation or timeout and not its
    // side effect on the process.
    if (ctx.Err()) return *ctx.Err();
    return state.error();
  }
  if (!state->success()) {
    base::Error failed = base::Error::Of(platform::proc::ExitError{*state, ""});
    // Only an Expo that npx cannot find anywhere is a missing one; one that
    // ran and failed reports its own failure.
    const bool missing = !has_local && !hotreload::ProjectHasTool(project_root, "expo") &&
                         !platform::proc::LookPath("expo").ok();
    if (missing) {
      return base::Error::WithCause(
          fmt::format("Expo is not installed in this project ({} is missing); install the "
                      "project's dependencies before building: {}",
                      local_expo, failed.text()),
          failed);
    }
    return failed;
  }
  if (out->exceeded) {
    return base::Error(fmt::format("Expo config output exceeds {} bytes", kMaxExpoStdout));
  }
  return out->buffer;
}

base::Result<std::optional<expoDevClientBuildMetadata>> deriveExpoBuildMetadataWithResolver(
    const base::Context& ctx, const std::string& project_root, std::string_view framework,
    const std::map<std::string, std::string>& env, const expoConfigResolver& resolver) {
  using Out = std::optional<expoDevClientBuildMetadata>;
  // Tested before the project root, so other frameworks may pass an empty root without an error.
  if (base::text::TrimSpace(framework) != "expo") return Out();
  std::string root(base::text::TrimSpace(project_root));
  if (root.empty()) return base::Error("project root is required to resolve Expo build metadata");
  expoNativeScheme detected = TAMSO_TRY(detectExpoNativeScheme(root));
  // A static config needs no child process, and the resolver may then be empty.
  if (!detected.hasDynamicConfig) {
    return Out(TAMSO_TRY(newExpoDevClientBuildMetadata(detected.scheme, detected.useExpPrefix)));
  }
  if (!resolver) return base::Error("Expo config resolver is required for a dynamic Expo project");
  auto [rctx, cancel] = base::WithTimeout(ctx, kExpoResolveTimeout);
  auto resolved = resolver(rctx, root, env);
  // Must be read before cancel(), which would itself put an error on this context even after a
  // successful run.
  const std::optional<base::Error> rerr = rctx.Err();
  cancel();
  if (!resolved.ok()) {
    // Blames the 30-second limit only if that limit expired while the caller's context was still
    // live. If the caller's context has ended too, the error is worded without the limit.
    if (rerr && base::Is(*rerr, base::DeadlineExceeded()) && !ctx.Err()) {
      return base::Error::Wrap(
          fmt::format("resolve dynamic Expo config after {}",
                      base::FormatDuration(
                          std::chrono::duration_cast<base::Duration>(kExpoResolveTimeout))),
          *rerr);
    }
    if (ctx.Err()) return base::Error::Wrap("resolve dynamic Expo config", resolved.error());
    return base::Error::Wrap("resolve dynamic Expo config with `npx expo config --json`",
                             resolved.error());
  }
  auto parsed = base::json::Parse(*resolved);
  if (!parsed.ok()) return base::Error::Wrap("parse dynamic Expo config output", parsed.error());
  if (!parsed->is_object()) {
    return base::Error::Wrap("parse dynamic Expo config output",
                             base::json::WrongKind("Expo config", "", *parsed, "map[string]any"));
  }
  // A missing scheme is handed on as a null pointer, which points into parsed otherwise.
  const base::json::Value* scheme_raw = parsed->contains("scheme") ? &(*parsed)["scheme"] : nullptr;
  std::string slug;
  if (parsed->contains("slug")) {
    const auto& s = (*parsed)["slug"];
    if (s.is_string()) {
      slug = s.get<std::string>();
    } else if (!s.is_null()) {
      // A null slug counts as missing, but a number or object is an error even when a scheme is
      // present.
      return base::Error::Wrap("parse dynamic Expo config output",
                               base::Error("json: slug must be a string"));
    }
  }
  std::string scheme(base::text::TrimSpace(parseExpoSchemeValue(scheme_raw)));
  bool prefix = false;
  // The slug stands in only when no scheme remains after trimming. With no scheme and the slug "
  // shop ", the result is "shop" with the prefix on. If both are empty, the prefix stays off and
  // newExpoDevClientBuildMetadata decides on the empty scheme.
  if (scheme.empty()) {
    scheme = base::text::Trimmed(slug);
    prefix = !scheme.empty();
  }
  return Out(TAMSO_TRY(newExpoDevClientBuildMetadata(scheme, prefix)));
}

}  // namespace tamso::build
