// File-system change notification for single directories (not recursive):
// each added directory reports what happens to its direct entries.
//
//   auto n = TAMSO_TRY(watch::NewNotifier());
//   TAMSO_TRY(n->Add(dir));
//   auto ev = n->Events().Recv(ctx);   // {path, ops}
//
// A file moved into a watched directory (the last step of an editor's save
// through a temporary file, or of `sed -i`) reports kCreate for its name.
#pragma once

#include <memory>
#include <string>

#include "base/chan.h"
#include "base/error.h"

namespace tamso::platform::watch {

enum Op : unsigned {
  kCreate = 1u << 0,
  kWrite = 1u << 1,
  kRemove = 1u << 2,
  kRename = 1u << 3,  // moved away
  kChmod = 1u << 4,   // attributes changed
};

struct Event {
  std::string path;  // the watched directory joined with the entry's name
  unsigned ops = 0;
};

class Notifier {
 public:
  virtual ~Notifier() = default;
  // Watches one directory's direct entries.
  virtual base::Status Add(const std::string& dir) = 0;
  // Stops watching; both queues are closed. Safe to call twice.
  virtual void Close() = 0;
  virtual base::Chan<Event>& Events() = 0;
  virtual base::Chan<base::Error>& Errors() = 0;
};

// The system's notifier (inotify).
base::Result<std::unique_ptr<Notifier>> NewNotifier();

}  // namespace tamso::platform::watch
