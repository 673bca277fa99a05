/*
 * Builds rebuild log entries, keeps them on the pass's result and passes them on to the status
 * file.
 */
#include "devloop/rebuild_log.h"

#include "base/text.h"
#include "devloop/status_file.h"

namespace tamso::devloop {

devRebuildLogEntry appendDevRebuildLog(devRebuildResult* result, std::string_view kind,
                                       std::string_view message) {
  if (!result) return {};
  // Tested on the sanitised text, so a message that sanitising empties adds no blank entry.
  if (sanitizeDevRebuildLogMessage(message).empty()) return {};
  devRebuildLogEntry entry = newDevRebuildLog(kind, message);
  result->logs.push_back(entry);
  return entry;
}

void appendAndPublishDevRebuildLog(devRebuildResult* result, const devRebuildLogPublisher& publish,
                                   std::string_view kind, std::string_view message) {
  devRebuildLogEntry entry = appendDevRebuildLog(result, kind, message);
  // A missing result and an emptied message both give an entry with no text, so this one test
  // covers both.
  if (publish && !base::text::TrimSpace(entry.message).empty()) {
    publish(entry.at, entry.message, entry.kind);
  }
}

devRebuildLogPublisher devStatusLogPublisher(StatusFileSources sources,
                                             const privateRuntimePath& statusPath) {
  // Sources and path are captured by value, so the publisher can outlive the caller's arguments.
  return [sources = std::move(sources), statusPath](
             const std::string& at, const std::string& message, const std::string& kind) {
    appendDevStatusRebuildLog(sources, statusPath, kDevStatusLogEntries,
                              devRebuildLogEntry{at, message, kind});
  };
}

}  // namespace tamso::devloop
