// A local test file brought along with a rename of its service test, without
// losing its edit state.
#include "base/text.h"
#include "base/time.h"
#include "config/yaml_document.h"
#include "platform/fs/fs.h"
#include "sync/sync.h"

namespace tamso::sync {

config::LocalTest renamedLocalTest(const config::LocalTest& before, const RemoteRename& rename) {
  config::LocalTest after = before;
  after.Test.Metadata.Name = rename.NewName;
  after.TextEdited = false;
  const bool edited = before.HasLocalChanges();
  // The service's new version holds what the file was synced at plus the new
  // name only when the file was linked to the test at the version the rename
  // was sent against.
  const bool advances = rename.AnsweredVersion > 0 &&
                        before.Meta.RemoteVersion == rename.ReadVersion && !rename.TestID.empty() &&
                        base::text::TrimSpace(before.Meta.RemoteID) == rename.TestID;
  if (advances) {
    after.Meta.RemoteVersion = rename.AnsweredVersion;
    after.Meta.LocalVersion = rename.AnsweredVersion;
  }
  if (!edited) {
    after.Meta.Checksum = config::ComputeTestChecksum(&after.Test);
    if (advances) after.Meta.LastSyncedAt = base::FormatRFC3339(base::Time::NowLocal());
  }
  return after;
}

base::Result<config::LocalTest> SaveRenamedLocalTest(const std::string& from_path,
                                                     const std::string& to_path,
                                                     const config::LocalTest& before,
                                                     const RemoteRename& rename) {
  config::LocalTest after = renamedLocalTest(before, rename);
  // Comments and layout of an edited file are edits too: its own text is
  // kept where it can take the new name and versions in place.
  if (before.TextEdited && before.HasLocalChanges()) {
    auto text = platform::fs::ReadFileNoFollow(from_path, config::MaxConfigBytes);
    std::optional<std::string> kept;
    if (text.ok()) kept = config::EditLocalTestText(*text, after);
    if (kept) {
      auto written = config::ReplaceLocalTestFile(to_path, *kept);
      if (!written.ok()) return base::Error::Wrap("failed to write test file", written.error());
      after.TextEdited = true;
      return after;
    }
  }
  TAMSO_TRY(config::WriteLocalTest(to_path, after));
  return after;
}

}  // namespace tamso::sync
