/*
 * Keeps the values of all sessions of a work directory in one JSON file, as a map from session ID
 * to that session's pairs. Saving and clearing read the whole map, change one entry and write
 * everything back through a temporary file; loading only reads. Blank arguments end each of the
 * three calls early without an error, and a missing file stands for an empty map.
 */
#include "beforesession/values_file.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>

#include "base/json/record.h"
#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::beforesession {

namespace {

namespace fs = platform::fs;

struct valuesFile {
  std::optional<std::map<std::string, SessionValues>> sessions;
};
TAMSO_JSON_RECORD(valuesFile) {
  field("sessions", &Self::sessions, kNullable);
}

// Only tests; the callers store and look up the ID untrimmed, so " a" and "a" are different
// sessions.
bool blank(std::string_view s) {
  return base::text::TrimSpace(s).empty();
}

base::Result<std::map<std::string, SessionValues>> readValuesFile(const std::string& path) {
  base::Result<std::string> data = fs::ReadFileNoFollow(path);
  if (!data.ok()) {
    // Only a missing file counts as empty. Other read errors and broken JSON are returned, which
    // keeps a save from replacing content it couldn't read with a map of a single entry.
    if (fs::IsNotExist(data.error())) return std::map<std::string, SessionValues>{};
    return base::Error::Wrap("read before_session values", data.error());
  }
  base::Result<valuesFile> file = base::json::Decode<valuesFile>(*data);
  if (!file.ok()) return base::Error::Wrap("parse before_session values", file.error());
  if (!file->sessions) return std::map<std::string, SessionValues>{};
  // Null entries read as empty maps and count as no entry.
  std::map<std::string, SessionValues> out = std::move(*file->sessions);
  return out;
}

base::Status writeValuesFile(const std::string& path,
                             const std::map<std::string, SessionValues>& sessions) {
  valuesFile file{sessions};
  base::Result<std::string> text =
      base::json::Encode(file, base::json::WriteOptions{.indent = true});
  if (!text.ok()) return base::Error::Wrap("encode before_session values", text.error());
  // The temporary file sits beside the target so that the rename stays within one file system and
  // swaps the content in one step; a reader finds the old text or the new, never half of one.
  std::string tmp = path + ".tmp";
  {
    // O_TRUNC clears what an interrupted write left behind, O_NOFOLLOW fails if the temporary name
    // is a link, and 0600 lets only the owner read a newly created file.
    base::Result<fs::Fd> fd = fs::Open(tmp, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW, 0600);
    if (!fd.ok()) return base::Error::Wrap("write before_session values", fd.error());
    base::Status written = fs::WriteAll(fd->get(), *text, tmp);
    // Closed explicitly because a write error can surface only here. If both steps fail, the write
    // error is the one reported.
    base::Status closed = fd->Close();
    if (!written.ok() || !closed.ok()) {
      std::remove(tmp.c_str());
      return base::Error::Wrap("write before_session values",
                               written.ok() ? closed.error() : written.error());
    }
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    // Saved at once, since the remove below may overwrite errno.
    int code = errno;
    std::remove(tmp.c_str());
    return base::Error::Wrap("replace before_session values",
                             fs::LinkError("rename", tmp, path, code));
  }
  return base::Ok();
}

}  // namespace

std::string valuesPath(std::string_view workDir) {
  return std::string(workDir) + "/.tamso/before-session-values.json";
}

base::Status SaveSessionValues(std::string_view workDir, std::string_view sessionID,
                               const SessionValues& values) {
  // Empty values leave an earlier entry as it was; dropping one takes ClearSessionValues.
  if (blank(workDir) || blank(sessionID) || values.empty()) return base::Ok();
  SessionValues copy = values;
  std::string dir = std::string(workDir) + "/.tamso";
  // Has to exist before writeValuesFile opens its temporary file in it.
  if (base::Status made = fs::MkdirAll(dir, 0755); !made.ok()) {
    return base::Error::Wrap("create before_session values directory", made.error());
  }
  std::string path = valuesPath(workDir);
  auto sessions = TAMSO_TRY(readValuesFile(path));
  sessions[std::string(sessionID)] = std::move(copy);
  return writeValuesFile(path, sessions);
}

base::Result<std::optional<SessionValues>> LoadSessionValues(std::string_view workDir,
                                                             std::string_view sessionID) {
  if (blank(workDir) || blank(sessionID)) return std::optional<SessionValues>{};
  auto sessions = TAMSO_TRY(readValuesFile(valuesPath(workDir)));
  auto it = sessions.find(std::string(sessionID));
  // An entry that is present but empty gives the same answer as none at all.
  if (it == sessions.end() || it->second.empty()) return std::optional<SessionValues>{};
  return std::optional<SessionValues>(it->second);
}

base::Status ClearSessionValues(std::string_view workDir, std::string_view sessionID) {
  if (blank(workDir) || blank(sessionID)) return base::Ok();
  std::string path = valuesPath(workDir);
  auto sessions = TAMSO_TRY(readValuesFile(path));
  auto it = sessions.find(std::string(sessionID));
  if (it == sessions.end()) return base::Ok();
  sessions.erase(it);
  // With sessions a and b stored, clearing a rewrites the file with b alone, and clearing b then
  // removes the file.
  if (!sessions.empty()) return writeValuesFile(path, sessions);
  base::Status removed = fs::Remove(path);
  // A file that is already gone is the wanted outcome, so that error is dropped.
  if (!removed.ok() && !fs::IsNotExist(removed.error())) {
    return base::Error::Wrap("remove before_session values file", removed.error());
  }
  return base::Ok();
}

}  // namespace tamso::beforesession
