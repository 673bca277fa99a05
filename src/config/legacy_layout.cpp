/*
 * Reads a platform and a profile name out of one older-layout platform key, by substring search
 * and by splitting; both functions work on their arguments alone.
 */
#include "config/legacy_layout.h"

#include <vector>

#include "base/text.h"
#include "base/text_ascii.h"

namespace tamso::config {

namespace {

bool isASCIIAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

std::string legacyPlatformOfKey(std::string_view key) {
  std::string lower = base::text::ToLower(key);
  bool ios = lower.find("ios") != std::string::npos;
  bool android = lower.find("android") != std::string::npos;
  // Equal flags cover both unclear cases: "ios-android" sets both and "web" sets neither.
  if (ios == android) return "";
  return ios ? "ios" : "android";
}

std::string legacyProfileName(std::string_view key, std::string_view platform) {
  std::string platform_lower = base::text::ToLowerASCII(platform);
  std::string out;
  size_t i = 0;
  while (i < key.size()) {
    while (i < key.size() && !isASCIIAlnum(key[i]))
      ++i;
    size_t start = i;
    while (i < key.size() && isASCIIAlnum(key[i]))
      ++i;
    if (start == i) continue;
    std::string_view piece = key.substr(start, i - start);
    // Pieces are compared whole and kept in their own case: with platform "ios", "iOS_Staging-2"
    // gives "Staging-2", while "iosprod" stays.
    if (base::text::ToLowerASCII(piece) == platform_lower) continue;
    if (!out.empty()) out += '-';
    out += piece;
  }
  return out.empty() ? std::string(kLegacyDevelopmentProfile) : out;
}

}  // namespace tamso::config
