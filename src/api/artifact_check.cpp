// Local checks of build artifacts: kinds the service cannot run are refused
// before any request.
#include <fcntl.h>
#include <fmt/format.h>

#include "api/upload_build.h"
#include "api/zip_library.h"
#include "base/gotext.h"
#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::api {

namespace fs = platform::fs;
using base::Error;
using base::Status;

namespace {

constexpr std::string_view kAABText =
    "Android App Bundles (.aab) are not supported. Please use an APK build instead";
constexpr std::string_view kSplitAPKText =
    "Android split APKs and APK Set archives are not supported. Upload one standalone installable "
    "APK instead";
constexpr std::string_view kIPAText =
    "IPA files are not supported. Please upload a simulator-built .app bundle (zipped). IPAs are "
    "for real devices, not simulators";

bool Contains(std::string_view s, std::string_view part) {
  return s.find(part) != s.npos;
}

// The stored names of an archive's entries, in archive order.
base::Result<std::vector<std::string>> ZipEntryNames(const std::string& path) {
  const detail::ZipLibrary& z = *TAMSO_TRY(detail::LoadZip());
  fs::Fd fd = TAMSO_TRY(fs::Open(path, O_RDONLY));
  int code = 0;
  zip_t* archive = z.zip_fdopen(fd.get(), ZIP_RDONLY, &code);
  // On failure the descriptor still belongs to fd, which closes it on return; only a successful
  // zip_fdopen takes it over.
  if (archive == nullptr) {
    if (code == ZIP_ER_NOZIP || code == ZIP_ER_INCONS) return Error("zip: not a valid zip file");
    zip_error_t err;
    z.zip_error_init_with_code(&err, code);
    // Copied before zip_error_fini, since the text belongs to err.
    std::string text = base::text::ToLower(z.zip_error_strerror(&err));
    z.zip_error_fini(&err);
    return Error("zip: " + text);
  }
  fd.release();  // the archive owns it now
  std::vector<std::string> names;
  const zip_int64_t count = z.zip_get_num_entries(archive, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    const char* name = z.zip_get_name(archive, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    if (name != nullptr) names.emplace_back(name);
  }
  // Closes the archive without writing. The names had to be copied first because libzip owns the
  // strings it returns.
  z.zip_discard(archive);
  return names;
}

}  // namespace

// Gives the last path component, with trailing slashes ignored because a bundle is a directory:
// "/tmp/My.app/" gives "My.app". A lone "/" gives an empty name.
std::string uploadFileName(std::string_view path) {
  while (path.size() > 1 && path.back() == '/')
    path.remove_suffix(1);
  size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// " Android " gives "android". An empty result means that no platform was chosen, which covers a
// missing key, a blank text and a value that is not a string.
std::string resolveUploadPlatform(const base::json::Object& metadata) {
  auto it = metadata.find("platform");
  if (it == metadata.end() || !it->second.is_string()) return "";
  return base::text::ToLower(base::text::TrimSpace(it->second.get_ref<const std::string&>()));
}

// Looks at the last component only: "config.en.apk" and "Split_x86.apk" match, while
// "splits/base.apk" and "splitter.apk" do not.
bool looksLikeLocalSplitAPKName(std::string_view path) {
  std::string name = base::text::ToLower(uploadFileName(path));
  return name.starts_with("split_") || name.starts_with("split.") || name.starts_with("config.");
}

// A base APK next to its splits makes more than one entry and is refused just like a single split.
Status validateLocalAndroidAPKPaths(const std::vector<std::string>& apk_paths) {
  if (apk_paths.empty()) return Error("Android ZIP artifacts must contain exactly one .apk file");
  if (apk_paths.size() > 1 || looksLikeLocalSplitAPKName(apk_paths[0])) {
    return Error(std::string(kSplitAPKText));
  }
  return base::Ok();
}

Status validateLocalZipArtifact(const std::string& path, std::string_view platform) {
  auto names = ZipEntryNames(path);
  if (!names.ok()) return Error::Wrap("failed to read .zip artifact", names.error());
  bool ipa_shaped = false;
  bool has_app = false;
  std::vector<std::string> apks;
  for (const std::string& name : *names) {
    if (name.ends_with("/")) continue;  // a directory
    if (name.starts_with("Payload/") && Contains(name, ".app/")) ipa_shaped = true;
    // Skips the __MACOSX entries that macOS archiving adds next to the real files.
    if (name.ends_with(".app/Info.plist") && !Contains(name, "__MACOSX")) has_app = true;
    if (base::text::ToLower(name).ends_with(".apk")) apks.push_back(name);
  }
  if (ipa_shaped) return Error(std::string(kIPAText));
  if (platform == "ios") {
    if (has_app) return base::Ok();
    return Error(
        "no valid .app bundle found in the .zip. Please upload a zipped simulator-built "
        ".app bundle");
  }
  // With no platform chosen, one .apk is enough to apply the Android rules, even if the archive
  // also holds a .app bundle.
  if (platform == "android" || !apks.empty()) return validateLocalAndroidAPKPaths(apks);
  if (has_app) return base::Ok();
  return Error(
      "no supported build found in this .zip. Upload a .zip containing an .apk or a "
      "simulator-built .app bundle");
}

// Tests the lower-cased file name, so "Demo.AAB" is refused like "demo.aab", but quotes the name
// as given in its message. Only a .zip is opened; an .apk is judged by name and platform alone.
Status validateLocalBuildArtifact(const std::string& path, const base::json::Object& metadata) {
  const std::string base_name = uploadFileName(path);
  const std::string name = base::text::ToLower(base_name);
  if (name.ends_with(".aab")) return Error(std::string(kAABText));
  if (name.ends_with(".apks")) return Error(std::string(kSplitAPKText));
  if (name.ends_with(".ipa")) return Error(std::string(kIPAText));
  const std::string platform = resolveUploadPlatform(metadata);
  if (name.ends_with(".zip")) return validateLocalZipArtifact(path, platform);
  // Other extensions, and names with none, pass here without a look at their contents.
  if (!name.ends_with(".apk")) return base::Ok();
  if (platform == "ios") {
    return Error(fmt::format(
        "{} has an .apk extension but the iOS platform was selected; upload a simulator-built "
        ".app bundle (zipped) instead",
        base::Quote(base_name)));
  }
  if (looksLikeLocalSplitAPKName(name)) return Error(std::string(kSplitAPKText));
  return base::Ok();
}

}  // namespace tamso::api
