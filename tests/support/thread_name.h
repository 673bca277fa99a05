// Names the calling thread (cut to the 15 bytes Linux keeps), so that
// per-thread figures tell the stand-ins' threads apart. The harness links no
// library of the program, hence its own copy of base::NameThisThread.
#pragma once

#include <pthread.h>

#include <string>
#include <string_view>

namespace tamso::harness {

inline void NameThisThread(std::string_view name) {
  std::string cut(name.substr(0, 15));
#if defined(__linux__)
  pthread_setname_np(pthread_self(), cut.c_str());
#endif
}

}  // namespace tamso::harness
