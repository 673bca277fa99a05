#include "base/thread_name.h"

#include <pthread.h>

#include <string>

namespace tamso::base {

void NameThisThread(std::string_view name) {
  // Linux refuses names of 16 bytes or more rather than cutting them.
  std::string cut(name.substr(0, 15));
#if defined(__APPLE__)
  pthread_setname_np(cut.c_str());
#elif defined(__linux__)
  pthread_setname_np(pthread_self(), cut.c_str());
#endif
}

}  // namespace tamso::base
