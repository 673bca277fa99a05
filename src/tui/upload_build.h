// The hub's upload-build wizard: the path of a build file, an optional
// version, a review, the upload as a new build version of one app, and the
// choice to upload another build or go back to the app's builds.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/error.h"
#include "platform/term/runtime.h"
#include "platform/term/spinner.h"
#include "platform/term/text_input.h"

namespace tamso::api {
struct Families;
}  // namespace tamso::api

namespace tamso::tui {

struct HubServices;

enum uploadStep : int {
  uploadStepFile = 0,
  uploadStepVersion = 1,
  uploadStepConfirm = 2,
  uploadStepUploading = 3,
  uploadStepDone = 4,
};

struct BuildUploadedMsg {
  std::string VersionID;
  std::string Version;
  std::optional<base::Error> Err;
};

struct uploadBuildModel {
  uploadStep step = uploadStepFile;
  platform::term::TextInput filePathInput;
  platform::term::TextInput versionInput;
  std::string appID;
  std::string appName;
  std::shared_ptr<const api::Families> client;
  // The working directory, the home directory and the clock.
  std::shared_ptr<const HubServices> services;
  bool uploading = false;
  platform::term::Spinner spinner;
  std::optional<base::Error> err;
  int64_t width = 0;
  int64_t height = 0;
  // The absolute path accepted on the file step, and its size in bytes.
  std::string resolvedPath;
  int64_t fileSize = 0;
  std::string uploadedVersionID;
  std::string uploadedVersion;
  // A choice was made on the done step; uploadMore when it was "Upload
  // another build".
  bool done = false;
  int64_t doneCursor = 0;
  bool uploadMore = false;

  explicit uploadBuildModel(platform::term::Spinner s) : spinner(std::move(s)) {}

  platform::term::Cmd Init() const;
  std::pair<uploadBuildModel, platform::term::Cmd> Update(const platform::term::Msg& msg) const;
  // Whether msg is the wizard's: a key, a new window size, a tick of its
  // spinner or the answer of its upload.
  bool Takes(const platform::term::Msg& msg) const;
  std::string View() const;

  std::pair<uploadBuildModel, platform::term::Cmd> handleKey(
      const platform::term::KeyMsg& key) const;
  std::pair<uploadBuildModel, platform::term::Cmd> handleFilePathKey(
      const platform::term::KeyMsg& key) const;
  std::pair<uploadBuildModel, platform::term::Cmd> handleVersionKey(
      const platform::term::KeyMsg& key) const;
  std::pair<uploadBuildModel, platform::term::Cmd> handleConfirmKey(
      const platform::term::KeyMsg& key) const;
};

// A wizard at the file step for one app, the path input focused.
uploadBuildModel newUploadBuildModel(std::shared_ptr<const HubServices> services,
                                     std::shared_ptr<const api::Families> client, std::string appID,
                                     std::string appName, int64_t width, int64_t height);

// Uploads the file as a new build version of the app within 600 seconds;
// answers one BuildUploadedMsg ("upload failed: %w" on failure).
platform::term::Cmd uploadBuildCmd(std::shared_ptr<const api::Families> client, std::string appID,
                                   std::string version, std::string filePath);

// A size in bytes in multiples of 1,024: "%d B", "%.1f KB", "%.1f MB", "%.1f GB".
std::string formatFileSize(int64_t size);

}  // namespace tamso::tui
