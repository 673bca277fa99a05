// The operating system and processor the program was built for, named as
// the service knows them ("linux", "amd64", ...).
#pragma once

#include <string_view>

namespace tamso::base {

constexpr std::string_view BuildOS() {
#if defined(_WIN32)
  return "windows";
#elif defined(__APPLE__)
  return "darwin";
#else
  return "linux";
#endif
}

constexpr std::string_view BuildArch() {
#if defined(__x86_64__) || defined(_M_X64)
  return "amd64";
#elif defined(__aarch64__) || defined(_M_ARM64)
  return "arm64";
#elif defined(__i386__)
  return "386";
#elif defined(__arm__)
  return "arm";
#else
  return "unknown";
#endif
}

}  // namespace tamso::base
