// Deleting a test from the hub's list: on the service, then its local files.
#pragma once

#include <memory>
#include <string>

#include "tui/hub.h"

namespace tamso::tui {

struct testDeleteLocalResult {
  // At least one file was removed.
  bool Deleted = false;
  // The local problems joined by "; ".
  std::string Warning;
};

// Removes the test files of a test from the tests directory: those linked to
// id, and the one named after name when it is linked to id (or, for a test
// without id, linked to nothing). Changes nothing else on disk.
testDeleteLocalResult deleteTestLocalArtifacts(const std::string& testsDir, const std::string& name,
                                               const std::string& id);

// Deletes the row's test on the service (when it has an ID), then its local
// files; answers one TestDeletedMsg.
Cmd deleteTestFromListCmd(std::shared_ptr<const HubServices> services, TestItem target,
                          std::shared_ptr<const api::Families> client);

}  // namespace tamso::tui
