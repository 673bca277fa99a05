// `tamso build`: its flags and their rules, and the failure texts and
// telemetry status of the "build" domain.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "cmd/build/build_cmd.h"

namespace tamso::cli {
class Command;
}

namespace tamso::cmd {

// The flags of `tamso build`.
struct projectBuildOptions {
  std::string profile;
  std::string platform;
  std::string image;
  bool remote = true;
  bool local = false;
  std::vector<std::string> env;
  std::vector<std::string> secrets;
  int64_t timeout = 0;
  std::string version;
  bool detach = false;
  bool no_cache = false;
  bool no_set_current = false;
  bool json = false;
};

// The operating system the program was built for, as the build rules name it.
#ifdef _WIN32
inline constexpr std::string_view kBuildHostOS = "windows";
#else
inline constexpr std::string_view kBuildHostOS = "linux";
#endif

// Local builds are refused on Windows.
base::Status checkLocalBuildSupported(std::string_view host_os);
// The flag rules of `build` for the cloud or the local road; cmd tells which
// flags were given.
base::Status validateBuildFlags(const cli::Command& cmd, const projectBuildOptions& opts,
                                bool remote, std::string_view host_os);

base::Error actionableBuildConfigError(const cli::Command& cmd, const base::Error& err);
std::string buildDomainStatus(const std::optional<base::Error>& err, bool detached_remote);
base::Status actionableRemoteBuildAppReferenceError(const base::Status& err,
                                                    const projectBuildInvocation& inv);

}  // namespace tamso::cmd
