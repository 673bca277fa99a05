// UUIDs: parsing of the common text forms, random and name-based generation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamso::base {

struct UUID {
  std::array<uint8_t, 16> bytes{};

  // Accepts "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx", the bare 32 hex digits,
  // "{...}" around the hyphenated form and "urn:uuid:" before it, in any
  // letter case.
  static std::optional<UUID> Parse(std::string_view text);
  // Random (version 4).
  static UUID NewRandom();
  // Name-based with SHA-1 (version 5) in the given namespace.
  static UUID NewSHA1(const UUID& ns, std::string_view name);
  // The URL namespace 6ba7b811-9dad-11d1-80b4-00c04fd430c8.
  static const UUID& NamespaceURL();

  // The 36-character lower-case hyphenated form.
  std::string String() const;
  int Version() const { return bytes[6] >> 4; }
  bool operator==(const UUID&) const = default;
};

// True only for the canonical 36-character hyphenated form (any letter case).
bool IsCanonicalUUID(std::string_view text);
// The canonical lower-case form of any accepted form, or nothing.
std::optional<std::string> CanonicalUUID(std::string_view text);

}  // namespace tamso::base
