// An `npx` stand-in for the front of PATH that plays a JavaScript dev server
// (`npx --no expo start ...` or `npx --no react-native start ...`) on its
// --port at 127.0.0.1: it prints a ready line, serves /status, an Expo
// manifest at "/" (addresses built from EXPO_PACKAGER_PROXY_URL when set), a
// bundle at /index.bundle and a websocket upgrade at /hot, and records each
// run (arguments, environment, pid) in its directory. Its behaviour is read
// from a mode file at each start, so a test can change it between restarts:
//
//   harness::FakeNpx npx;                        // PATH=npx.bin_dir():...
//   npx.SetMode({"silent"});                     // no ready line, /status only
//   npx.Runs()  -> every start, oldest first
//   npx.Crash() -> the running server exits with status 1 (GET /__exit)
//
// Modes: "lower" (ready line in lower case), "silent" (no ready line),
// "no-status" (/status answers 503), "fatal" (a fatal error line on stderr),
// "exit0" / "exit3" (exits at once with that status), "ignore-term" (survives
// SIGTERM), "grandchild" (leaves a sleeping child in its process group),
// "slow-status" (serves nothing for 1.5 s).
#pragma once

#include <string>
#include <vector>

#include "support/temp_dirs.h"

namespace tamso::harness {

class FakeNpx {
 public:
  FakeNpx();

  const std::string& bin_dir() const { return bin_dir_; }
  // bin_dir() in front of the current PATH.
  std::string PathValue() const;
  void SetMode(const std::vector<std::string>& modes) const;

  struct RunRecord {
    int pid = 0;
    std::vector<std::string> args;  // after "npx"
    std::vector<std::string> env;   // KEY=value
  };
  std::vector<RunRecord> Runs() const;
  // Makes the dev server on port exit with the status.
  bool Crash(int port, int status = 1) const;

  // A project directory whose node_modules/.bin holds the named tools.
  static void InstallTools(const std::string& project_dir, const std::vector<std::string>& tools);

 private:
  TempDir dir_;
  std::string bin_dir_;
};

}  // namespace tamso::harness
