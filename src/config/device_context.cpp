#include "config/device_context.h"

#include <charconv>
#include <string_view>

#include "base/text.h"
#include "config/config_error.h"
#include "config/config_keys.h"
#include "config/normalize.h"
#include "config/project_context.h"
#include "config/yaml_document.h"
#include "util/file_paths.h"

namespace tamso::config {
namespace {

using platform::yaml::Node;

bool HasCode(const base::Error& err, std::string_view code) {
  const ConfigError* e = AsConfigError(err);
  return e != nullptr && e->Code == code;
}

base::Error Fail(const char* stage, const char* code, std::string key) {
  ConfigError e;
  e.Stage = stage;
  e.Code = code;
  e.Path = {std::move(key)};
  return e.ToError();
}

// A present, non-null value.
const Node* Given(const Node* n) {
  return n != nullptr && !n->IsNull() ? n : nullptr;
}

// An integer scalar below 1.
bool IntegerBelowOne(const Node& n) {
  if (!n.IsScalarTagged(platform::yaml::kIntTag)) return false;
  int64_t v = 0;
  const char* end = n.value.data() + n.value.size();
  auto [p, ec] = std::from_chars(n.value.data(), end, v);
  if (ec == std::errc::result_out_of_range) return n.value.starts_with('-');
  return ec == std::errc() && p == end && v < 1;
}

// The older layout's session keys as a session mapping.
base::Result<Node> legacyDeviceSession(const Node& root) {
  Node session = Node::Mapping();
  if (const Node* defaults = Given(root.Find("defaults"))) {
    if (!defaults->IsMapping()) {
      return Fail(kStageLegacyTranslation, "legacy_container_invalid", "defaults");
    }
    if (const Node* timeout = Given(defaults->Find("timeout"))) {
      session.Add("idle_timeout_seconds",
                  IntegerBelowOne(*timeout) ? Node::Int(DefaultTimeoutSeconds) : *timeout);
    }
  }
  if (const Node* before = Given(root.Find("before_session"))) {
    if (!before->IsMapping()) {
      return Fail(kStageLegacyTranslation, "legacy_container_invalid", "before_session");
    }
    Node script = Node::Mapping();
    const Node* timeout = Given(before->Find("timeout_seconds"));
    script.Add("timeout_seconds", timeout == nullptr || IntegerBelowOne(*timeout)
                                      ? Node::Int(DefaultBeforeSessionTimeoutSeconds)
                                      : *timeout);
    if (const Node* path = Given(before->Find("script"))) {
      if (path->IsText()) {
        std::string trimmed(base::text::TrimSpace(path->value));
        if (!trimmed.empty()) script.Add("script_path", Node::Text(std::move(trimmed)));
      } else {
        script.Add("script_path", *path);
      }
    }
    session.Add("before_script", std::move(script));
  }
  if (const Node* bypass = Given(root.Find("auth_bypass"))) {
    if (!bypass->IsMapping()) {
      return Fail(kStageLegacyTranslation, "legacy_container_invalid", "auth_bypass");
    }
    Node copy = Node::Mapping();
    for (const char* key : {"launch_vars", "deep_link"}) {
      if (const Node* value = Given(bypass->Find(key))) copy.Add(key, *value);
    }
    session.Add("auth_bypass", std::move(copy));
  }
  return session;
}

}  // namespace

base::Result<DeviceConfigContext> ResolveDeviceConfigContext(const std::string& working_directory) {
  std::string dir = TAMSO_TRY(ResolveEffectiveDirectory(working_directory, ""));
  std::string worktree = dir;
  if (auto root = resolveGitWorktreeRoot(dir); root.ok()) {
    worktree = *root;
  } else if (!HasCode(root.error(), "git_worktree_unavailable")) {
    return root.error();
  }
  DeviceConfigContext ctx;
  ctx.ProjectRoot = dir;
  auto found = DiscoverConfigPath(dir, worktree);
  if (!found.ok()) {
    if (HasCode(found.error(), "config_not_found")) return ctx;
    return found.error();
  }
  std::string project_root = util::paths::Dir(util::paths::Dir(*found));
  ctx.repositoryRelativeProjectRoot = TAMSO_TRY(repositoryRelativePath(worktree, project_root));
  ctx.ProjectRoot = std::move(project_root);
  ctx.ConfigPath = *std::move(found);
  return ctx;
}

base::Result<AuthoredSession> DeviceConfigContext::ReadSession() const {
  if (ConfigPath.empty()) return AuthoredSession{};
  std::string bytes = TAMSO_TRY(ReadConfigFile(ConfigPath));
  LoadedYAMLDocument doc = TAMSO_TRY(loadLegacyMigrationYAMLDocument(bytes));
  const Node& root = doc.root;

  Node session;
  if (const Node* canonical = root.Find("session")) {
    for (const char* legacy : {"defaults", "before_session", "auth_bypass"}) {
      if (root.Find(legacy) != nullptr) {
        return Fail(kStageClassification, "mixed_config_formats", "session");
      }
    }
    session = *canonical;
  } else {
    TAMSO_TRY(validateAllowedKeys(root.Find("before_session"), {"before_session"},
                                  {"script", "timeout_seconds"}));
    TAMSO_TRY(validateAllowedKeys(root.Find("auth_bypass"), {"auth_bypass"},
                                  {"launch_vars", "deep_link"}));
    session = TAMSO_TRY(legacyDeviceSession(root));
  }

  TAMSO_TRY(validateSessionNode(&session));
  auto decoded = decodeAuthoredSessionNode(session);
  if (!decoded.ok()) return contractError("invalid_contract", {"session"});
  return normalizeSession(*decoded, repositoryRelativeProjectRoot);
}

}  // namespace tamso::config
