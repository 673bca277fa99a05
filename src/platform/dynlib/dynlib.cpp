/*
 * Wraps dlopen and dlsym so that a failure comes back as an error carrying the library, its
 * purpose and the reason.
 */
#include "platform/dynlib/dynlib.h"

#include <dlfcn.h>

namespace tamso::platform::dynlib {

std::string LoadError::Text() const {
  return "cannot load " + library + " (needed for " + needed_for + "): " + reason;
}

base::Result<Library> Library::Open(const char* name, const char* needed_for) {
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps the library's symbols out of later lookups.
  void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return base::Error::Of(LoadError{name, needed_for, why ? why : "unknown error"});
  }
  return Library(handle, name, needed_for);
}

base::Result<void*> Library::Find(const char* function) const {
  dlerror();  // clear a stale error
  void* address = dlsym(handle_, function);
  if (address == nullptr) return Fail(std::string("it lacks the function ") + function);
  return address;
}

base::Error Library::Fail(std::string reason) const {
  return base::Error::Of(LoadError{name_, needed_for_, std::move(reason)});
}

}  // namespace tamso::platform::dynlib
