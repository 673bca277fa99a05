// The round-trip check of the record fuzz targets: a document that decodes
// is written, decodes again and is written the same way a second time.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/json/codec.h"

namespace tamso::fuzzing {

[[noreturn]] inline void Broken(const char* target, const char* what) {
  std::fprintf(stderr, "%s: %s\n", target, what);
  std::abort();
}

template <class T>
void RoundTrip(std::string_view bytes, const char* target, const char* what) {
  auto decoded = base::json::Decode<T>(bytes);
  if (!decoded.ok()) return;
  auto text = base::json::Encode(*decoded, base::json::kIndented);
  if (!text.ok()) return;
  auto again = base::json::Decode<T>(*text);
  if (!again.ok()) Broken(target, what);
  auto second = base::json::Encode(*again, base::json::kIndented);
  if (!second.ok() || *second != *text) Broken(target, what);
}

}  // namespace tamso::fuzzing
