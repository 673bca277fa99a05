// What a device installs and launches: the start artifact from an app, a
// build version or an app URL; the platform inferred from the same; and the
// ordered launch-configuration ids of a run or session. Every call reads the
// service afresh through the interfaces below, which ClientResolver serves.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/apps.h"
#include "api/variables.h"
#include "base/context.h"
#include "base/error.h"

namespace tamso::api {
class AppsService;
class VariablesService;
}  // namespace tamso::api

namespace tamso::device {

struct StartArtifactOptions {
  std::string AppID;
  std::string BuildVersionID;
  std::string AppURL;
  std::string AppPackage;  // bundle id or package name
};

struct ResolvedStartArtifact {
  std::string AppID;
  std::string BuildID;
  std::string AppURL;
  std::string AppPackage;

  bool operator==(const ResolvedStartArtifact&) const = default;
};

class ArtifactResolver {
 public:
  virtual ~ArtifactResolver() = default;
  virtual base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view build_version_id) const = 0;
  virtual base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context& ctx, std::string_view app_id) const = 0;
};

class PlatformResolver {
 public:
  virtual ~PlatformResolver() = default;
  virtual base::Result<api::App> GetApp(const base::Context& ctx,
                                        std::string_view app_id) const = 0;
  virtual base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view build_version_id) const = 0;
};

class LaunchVarResolver {
 public:
  virtual ~LaunchVarResolver() = default;
  virtual base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const = 0;
};

// The launch variables of the service's variables family (which must outlive
// it).
class VariablesResolver : public LaunchVarResolver {
 public:
  explicit VariablesResolver(const api::VariablesService& variables) : variables_(variables) {}
  base::Result<api::OrgLaunchVariablesResponse> ListOrgLaunchVariables(
      const base::Context& ctx) const final;

 private:
  const api::VariablesService& variables_;
};

// The three interfaces over the service's families (which must outlive it);
// the launch variables are the VariablesResolver's.
class ClientResolver final : public ArtifactResolver,
                             public PlatformResolver,
                             public VariablesResolver {
 public:
  ClientResolver(const api::AppsService& apps, const api::VariablesService& variables)
      : VariablesResolver(variables), apps_(apps) {}
  base::Result<api::BuildVersionDetail> GetBuildVersionDownloadURL(
      const base::Context& ctx, std::string_view build_version_id) const override;
  base::Result<std::optional<api::BuildVersion>> GetLatestBuildVersion(
      const base::Context& ctx, std::string_view app_id) const override;
  base::Result<api::App> GetApp(const base::Context& ctx, std::string_view app_id) const override;

 private:
  const api::AppsService& apps_;
};

// An explicit app URL wins; a build version gives its download address; an
// app id alone gives its latest build. All empty: an empty result.
base::Result<ResolvedStartArtifact> ResolveStartArtifact(const base::Context& ctx,
                                                         const ArtifactResolver& resolver,
                                                         const StartArtifactOptions& options);
// "ios", "android" or empty: from the app URL's ending, the build version,
// then the app.
base::Result<std::string> InferPlatform(const base::Context& ctx, const PlatformResolver& resolver,
                                        const StartArtifactOptions& options);

// A launch variable by id, exact key, or the one key equal ignoring case.
base::Result<api::OrgLaunchVariable> ResolveLaunchVar(const base::Context& ctx,
                                                      const LaunchVarResolver& resolver,
                                                      std::string_view key_or_id);
// Ids of environment variables (kind "key_value"), each once, in order.
base::Result<std::vector<std::string>> ResolveLaunchVarIDs(const base::Context& ctx,
                                                           const LaunchVarResolver& resolver,
                                                           const std::vector<std::string>& names);
// Inherited ids, then --launch-var names, then --launch-arg-set names; each id
// once, at its first place.
base::Result<std::vector<std::string>> ResolveLaunchConfigurationSelection(
    const base::Context& ctx, const LaunchVarResolver& resolver,
    const std::vector<std::string>& inherited_ids, const std::vector<std::string>& launch_vars,
    const std::vector<std::string>& launch_arg_sets);

}  // namespace tamso::device
