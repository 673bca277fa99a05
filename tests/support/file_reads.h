// Counts the reads of the files in one folder as inotify reports them (a file
// opened without write access and closed again), so that a test can wait
// until a program has looked at a file instead of sleeping.
//
//   harness::FileReads reads(dir);
//   ... start a program that polls dir/status.json ...
//   ASSERT_TRUE(reads.WaitFor("status.json", 1));
#pragma once

#include <gtest/gtest-assertion-result.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>

#include "support/wait_for.h"

namespace tamso::harness {

class FileReads {
 public:
  explicit FileReads(const std::string& dir);  // the folder must exist
  ~FileReads();
  FileReads(const FileReads&) = delete;
  FileReads& operator=(const FileReads&) = delete;

  // Reads of dir/name seen so far.
  size_t Count(const std::string& name);
  // Until dir/name has been read at least n times.
  ::testing::AssertionResult WaitFor(const std::string& name, size_t n,
                                     std::chrono::milliseconds deadline = WaitDeadline());

 private:
  void Drain();  // takes the pending events; mu_ held

  std::string dir_;
  int fd_ = -1;
  std::mutex mu_;
  std::map<std::string, size_t> counts_;
};

}  // namespace tamso::harness
