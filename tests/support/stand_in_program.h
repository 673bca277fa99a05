// What the stand-in service programs share: their stop signals and the shell
// lines that point tamso at them.
#pragma once

#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <string>

namespace tamso::harness {

// SIGINT and SIGTERM, blocked from construction on so that every server
// thread started later inherits the mask; Wait returns when either arrives.
class StopSignals {
 public:
  StopSignals() {
    sigemptyset(&set_);
    sigaddset(&set_, SIGINT);
    sigaddset(&set_, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set_, nullptr);
  }
  void Wait() {
    int sig = 0;
    sigwait(&set_, &sig);
  }

 private:
  sigset_t set_;
};

// The backend and app address and the API key, as `export NAME=value` lines.
inline void PrintStandInExports(const std::string& url, const std::string& api_key) {
  std::printf("  export TAMSO_BACKEND_URL=%s\n", url.c_str());
  std::printf("  export TAMSO_APP_URL=%s\n", url.c_str());
  std::printf("  export TAMSO_API_KEY=%s\n", api_key.c_str());
}

}  // namespace tamso::harness
