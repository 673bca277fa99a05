// The log of one rebuild: entries kept on the pass's result and handed to a
// publisher as they come (the status file's last entries).
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace tamso::privatefs {
struct privateRuntimePath;
}

namespace tamso::devloop {

struct RebuildLogEntry;
struct StatusFileSources;
struct devRebuildResult;

// Receives each published entry: its time, message and kind.
using devRebuildLogPublisher =
    std::function<void(const std::string& at, const std::string& message, const std::string& kind)>;

// Appends the sanitised message to the result's logs; an empty entry (and
// nothing appended) without a result or when nothing is left of the message.
RebuildLogEntry appendDevRebuildLog(devRebuildResult* result, std::string_view kind,
                                    std::string_view message);
// Appends, then hands a kept entry to publish when there is one.
void appendAndPublishDevRebuildLog(devRebuildResult* result, const devRebuildLogPublisher& publish,
                                   std::string_view kind, std::string_view message);

// Publishes each rebuild log entry to the status file (the last 16 kept).
devRebuildLogPublisher devStatusLogPublisher(StatusFileSources sources,
                                             const privatefs::privateRuntimePath& statusPath);

}  // namespace tamso::devloop
