// The golden check of commands' JSON documents: each row runs the program
// against the sample organisation and compares "exit <status>", then standard
// output, with <row>.json in the table's directory under tests/e2e/testdata.
// The paths of the run's HOME and worktree and the service's address are
// written as <home>, <worktree> and <service>, and measured latencies as <ms>.
// TAMSO_UPDATE_GOLDEN=1 writes the files from what the program prints.
#pragma once

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "support/fake_launch_vars.h"
#include "support/fake_library.h"
#include "support/fake_tags.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {

struct GoldenRow {
  const char* name;  // the file in the table's directory, without ".json"
  std::vector<std::string> args;
  bool signed_in = true;
};

// The row's name in GoogleTest's messages, in place of its raw bytes.
inline void PrintTo(const GoldenRow& row, std::ostream* os) {
  *os << row.name;
}

class JsonGoldenTest : public TamsoTest, public ::testing::WithParamInterface<GoldenRow> {
 protected:
  JsonGoldenTest();

  // "exit <status>", then standard output with this run's paths and address marked.
  std::string Captured(const RunResult& r) const;
  // Runs the row and checks its output against (or writes) dir/<row>.json.
  void CheckRow(const std::string& dir);

  SampleOrganisation org_;
  FakeTags tags_;
  FakeLibrary library_;
  FakeLaunchVars vars_;
  TempDir home_{"tamso-golden-home-"};
  TempWorktree wt_;
};

// tests/e2e/testdata/<name> in the source tree.
std::string GoldenDir(const std::string& name);

// Every file of dir belongs to a row, so a removed row leaves no stale file.
void ExpectEachFileHasARow(const std::string& dir, const std::vector<GoldenRow>& rows);

}  // namespace tamso::harness
