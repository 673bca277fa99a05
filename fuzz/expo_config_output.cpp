// Feeds arbitrary bytes as the Expo config of a project: as the output of the
// dynamic config tool and as app.json. Whatever scheme is accepted must be a
// valid dev-client scheme that survives recording in build metadata and
// reading back.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "base/context.h"
#include "base/json/value.h"
#include "build/expo_build_metadata.h"
#include "config/base_urls.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "expo_config_output: %s\n", what);
  std::abort();
}

// The directory of this process's projects, removed at exit.
struct ProjectRoot {
  std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("tamso-fuzz-expo-" + std::to_string(getpid()));
  ~ProjectRoot() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

// A project directory of this process, made once.
std::string ProjectDir(const char* name) {
  static ProjectRoot root;
  std::filesystem::path dir = root.path / name;
  std::filesystem::create_directories(dir);
  return dir.string();
}

void Check(const base::Result<std::optional<build::expoDevClientBuildMetadata>>& got) {
  if (!got.ok() || !got->has_value()) return;
  const build::expoDevClientBuildMetadata& m = **got;
  if (!m.validate().ok()) Broken("an accepted scheme does not validate");
  base::json::Object meta;
  if (!m.attachTo(&meta).ok()) Broken("an accepted scheme cannot be recorded");
  auto back = build::expoProviderConfigFromBuildMetadata(&meta);
  if (!back.ok() || !back->has_value()) Broken("a recorded scheme cannot be read back");
  if ((*back)->AppScheme != m.Scheme || (*back)->UseExpPrefix != m.UseExpPrefix) {
    Broken("the scheme read back differs");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  static const std::string dynamic = [] {
    std::string dir = ProjectDir("dynamic");
    std::ofstream(dir + "/app.config.js") << "module.exports = {}\n";
    return dir;
  }();
  Check(build::deriveExpoBuildMetadataWithResolver(
      base::Background(), dynamic, "expo", {},
      [&](const base::Context&, const std::string&, const std::map<std::string, std::string>&) {
        return base::Result<std::string>(text);
      }));

  static const std::string static_dir = ProjectDir("static");
  std::ofstream(static_dir + "/app.json", std::ios::binary | std::ios::trunc) << text;
  Check(build::deriveExpoBuildMetadataWithResolver(base::Background(), static_dir, "expo", {}, {}));
  return 0;
}
