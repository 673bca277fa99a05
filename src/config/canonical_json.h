// Canonical JSON and domain hashes: the byte-exact form behind every
// content hash of the configuration.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"
#include "base/json/codec.h"
#include "base/json/value.h"

namespace tamso::config {

// Hash domains.
inline constexpr char kDomainBuildDefinition[] = "build-definition";
inline constexpr char kDomainBuildProfile[] = "build-profile";
inline constexpr char kDomainReviewPolicy[] = "review-policy";
inline constexpr char kDomainProjectConfiguration[] = "project-configuration";

struct CanonicalWriteOptions {
  // "<", ">" and "&" as \u003c, \u003e and \u0026.
  bool escape_html = true;
  // Invalid UTF-8 as the escape \ufffd instead of the raw character.
  bool escape_invalid_utf8 = false;
};

// Writes a tree compactly: object members in ascending byte order of their
// keys, arrays in order, raw number nodes as their text, integers in
// decimal, floats in Go's shortest layout, texts with only the escapes of
// the canonical form.
base::Result<std::string> WriteCanonicalJSON(const base::json::Value& value,
                                             const CanonicalWriteOptions& options = {});

// The canonical form of JSON text: parsed with numbers kept as written, then
// written canonically. Failures: "decode canonical configuration: %w",
// "encode canonical configuration: %w".
base::Result<std::string> canonicalizeJSONText(std::string_view json);

// The canonical JSON of any value with a JSON form (a record, a tree).
// Failures: "marshal canonical configuration: %w" and those above.
template <class T>
base::Result<std::string> CanonicalTamsoJSON(const T& value) {
  auto encoded = base::json::Encode(value);
  if (!encoded.ok()) return base::Error::Wrap("marshal canonical configuration", encoded.error());
  return canonicalizeJSONText(*encoded);
}

// SHA-256 of "tamso:" + domain + ":v1", a zero byte and the canonical bytes,
// as 64 lower-case hexadecimal digits.
std::string hashCanonicalTamsoJSON(std::string_view domain, std::string_view canonical);

// The domain hash of a value's canonical JSON.
template <class T>
base::Result<std::string> HashTamsoProjection(std::string_view domain, const T& value) {
  std::string canonical = TAMSO_TRY(CanonicalTamsoJSON(value));
  return hashCanonicalTamsoJSON(domain, canonical);
}

}  // namespace tamso::config
