// A writer that races others on one configuration file: it appends a comment
// line naming itself to what it read and swaps that in, again and again, and
// prints how each attempt ended.
//
//   config_write_racer CONFIG_PATH ID WINS GO_FILE
//
// It creates GO_FILE.ready.ID once it runs, starts once GO_FILE exists, stops
// after WINS successful writes and prints
// "wins=W before=B during=D read=R lock=L": the writes refused because the
// file had changed before the write, during it, or while it was read (by this
// writer's own read or by the swap's), and those refused because another
// writer held the file's lock past the wait (a busy machine can stall the
// holder's sync that long; nothing is written then either). Any other failure
// prints the same line and exits 1.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "config/config_error.h"
#include "config/config_write.h"
#include "config/project_context.h"
#include "platform/fs/fs.h"

int main(int argc, char** argv) {
  using namespace tamso;
  if (argc != 5) return 2;
  const std::string path = argv[1], id = argv[2], go = argv[4];
  const int wanted = std::atoi(argv[3]);
  if (!platform::fs::CreateIfAbsent(go + ".ready." + id, "").ok()) return 2;
  while (!platform::fs::Exists(go).value_or(false)) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  int wins = 0, before = 0, during = 0, read = 0, lock = 0;
  auto report = [&](int code) {
    std::printf("wins=%d before=%d during=%d read=%d lock=%d\n", wins, before, during, read, lock);
    return code;
  };
  for (int attempt = 0; wins < wanted && attempt < 100000; ++attempt) {
    auto current = config::ReadConfigFile(path);
    if (!current.ok()) {
      // Another writer's rename between the reader's look at the name and its
      // open shows as a different file: a read that raced, tried again.
      const config::ConfigError* ce = config::AsConfigError(current.error());
      if (ce && ce->Code == "config_not_regular_file") {
        ++read;
        continue;
      }
      std::fprintf(stderr, "read: %s\n", current.error().text().c_str());
      return report(1);
    }
    std::string next = *current + "# " + id + " " + std::to_string(wins) + "\n";
    auto status = config::ReplaceConfigAtomically(path, next, *current);
    if (status.ok()) {
      ++wins;
      continue;
    }
    const config::ConfigError* ce = config::AsConfigError(status.error());
    if (ce && ce->Code == "config_changed_before_write") {
      ++before;
    } else if (ce && ce->Code == "config_changed_during_write") {
      ++during;
    } else if (ce && (ce->Code == "config_changed_during_read" ||
                      ce->Code == "config_not_regular_file")) {
      // The swap's own read saw another writer's rename between its look at
      // the name and its open.
      ++read;
    } else if (ce && ce->Code == "config_lock_timeout") {
      ++lock;
    } else {
      std::fprintf(stderr, "replace: %s\n", status.error().text().c_str());
      return report(1);
    }
  }
  return report(wins == wanted ? 0 : 1);
}
