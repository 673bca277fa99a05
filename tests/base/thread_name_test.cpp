#include "base/thread_name.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace tamso::base {
namespace {

#if defined(__linux__)
std::string NameOf(long tid) {
  std::ifstream comm("/proc/self/task/" + std::to_string(tid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

TEST(NameThisThread, NamesTheCallingThreadAndCutsLongNames) {
  struct Row {
    std::string given, shown;
  } rows[] = {
      {"relay-http", "relay-http"},
      {"exactly-15-long", "exactly-15-long"},
      // Linux keeps 15 bytes; a longer name is cut, not refused.
      {"a-name-longer-than-fifteen", "a-name-longer-t"},
  };
  for (const Row& row : rows) {
    std::string shown;
    std::thread([&] {
      NameThisThread(row.given);
      shown = NameOf(syscall(SYS_gettid));
    }).join();
    EXPECT_EQ(shown, row.shown) << row.given;
  }
  // Only the calling thread is named.
  EXPECT_NE(NameOf(syscall(SYS_gettid)), "relay-http");
}
#endif

}  // namespace
}  // namespace tamso::base
