// `tamso build upload`: its flags, the checks of its source flags, the
// project's app binding of an upload, the preview link, the explicit
// source-control identity, and the JSON documents of uploads; the texts of
// the retired upload and build roads.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cmd/build/build_cmd.h"

namespace tamso::cli {
class Command;
class FlagSet;
}  // namespace tamso::cli

namespace tamso::cmd {

// --commit, --repo and --pr of `build upload`.
struct uploadSCMFlags {
  std::string commit;
  std::string repo;
  int64_t pr = 0;
};
void addBuildUploadSCMFlags(cli::FlagSet& f, uploadSCMFlags& flags);
// Puts the explicit identity into the context of cmd; cmd tells which of the
// flags were given.
base::Status applyBuildUploadSCMFlags(cli::Command& cmd, const uploadSCMFlags& flags);

// The flags of `tamso build upload`.
struct buildUploadOptions {
  std::string version;
  bool no_set_current = false;
  std::string app;
  std::string platform;
  std::string name;  // of an app created by the picker
  bool yes = false;
  bool json = false;
  bool preview = false;
  std::string file;
  std::string url;
  std::vector<std::string> headers;
  uploadSCMFlags scm;
  // Retired.
  bool remote = false;
  bool skip_build = false;
  bool dry_run = false;
  bool clean = false;
  bool include_dirty = false;
  bool set_current = true;
};

struct BuildUploadJSONBuild {
  std::string profile;
  std::string platform_key;
  std::string platform;
  std::string app_id;
  std::string build_version;
  std::string build_id;
  std::string artifact_path;
  double build_duration_seconds = 0;
  std::string package_id;
  std::vector<std::string> warnings;
  std::string preview_url;
};
base::Status outputBuildUploadJSON(std::vector<BuildUploadJSONBuild> builds);
base::Status outputURLUploadJSON(const std::string& platform, const std::string& app_id,
                                 const std::string& version, const std::string& version_id,
                                 const std::string& package_name, bool reused,
                                 const std::string& source_url, const std::string& preview_url);
// The address printed and recorded for a --url value: without user-info,
// query and fragment, so presigned tokens stay out of logs.
std::string displayedSourceURL(std::string_view url);

base::Status validateUploadSourceFlags(const std::string& file, const std::string& url,
                                       const std::vector<std::string>& headers);
base::Result<std::map<std::string, std::string>> parseHeaderFlags(
    const std::vector<std::string>& values);

// The project's binding of an upload platform to an app.
struct uploadBinding {
  std::optional<projectBuildInvocation> invocation;
  std::string configuredAppID;
};
base::Result<uploadBinding> resolveUploadBinding(const std::string& working_directory,
                                                 const std::string& platform);

// --preview: the simulator link of an uploaded build.
std::string buildPreviewURL(bool dev_mode, std::string_view build_id);
// The link, printed, when requested; else "".
std::string applyUploadPreview(bool requested, bool dev_mode, std::string_view build_id);

base::Error deprecatedBuildRemoteError();
base::Error deprecatedBuildUploadRemoteError();
base::Error deprecatedBuildUploadLocalBuildError();

}  // namespace tamso::cmd
