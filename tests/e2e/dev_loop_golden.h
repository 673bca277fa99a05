// What a dev loop shows, byte for byte: the terminal's or the log's bytes
// compared with tests/e2e/testdata/dev_loop_output/<name>.txt. What changes
// from run to run is marked: the texts a test names (its worktree, HOME,
// the service's address) and, everywhere, loopback ports, durations,
// process ids, times, the time stamps of build names; a spinner's frames
// and its erasure are left out (their number is its step's time). Control
// characters are written as escapes (\e, \r, \xNN), so that the file reads
// as text. TAMSO_UPDATE_GOLDEN=1 writes the files from what the program
// showed.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace tamso::harness {

class FakeService;

// The places of each first made the second, then the marks above.
std::string DevLoopBytes(std::string bytes,
                         const std::vector<std::pair<std::string, std::string>>& marks = {});

// Each kind of request service received, once and sorted: its method, the
// route that answered it (else its path) and the credential it carried.
std::string DevLoopRequestKinds(const FakeService& service);

// Compares the marked bytes with the golden file of name (or writes it);
// `what` describes the run for a failure.
void ExpectDevLoopGolden(const std::string& name, const std::string& marked,
                         const std::string& what = "");

}  // namespace tamso::harness
