// One-of values: a field that may hold one of several shapes keeps its JSON
// text exactly as it was received or built, and offers typed ways in and out
// per shape (member).
//
// A union class derives from OneOf and declares its members:
//
//   class RemoteBuildRequest_Source : public OneOf {
//    public:
//     TAMSO_ONE_OF_MEMBER(RemoteBuildArchiveSource);
//     TAMSO_ONE_OF_MEMBER(RemoteBuildGitSource);
//     TAMSO_ONE_OF_DISCRIMINATED(RemoteBuildArchiveSource, RemoteBuildGitSource);
//   };
//
// which declares AsX, FromX and MergeX per member and, for unions whose
// members carry a fixed discriminator property, Discriminator and
// ValueByDiscriminator. The definitions come from TAMSO_ONE_OF_DEFINE in one
// .cpp file, next to the members' discriminators (one_of_impl.h).
//
// Carriers hold a union as a plain field (written as null while absent), as a
// std::optional field with kOptional (left out while absent; JSON null leaves
// it absent), or as list elements or map values.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/error.h"

namespace tamso::api {

class OneOf {
 public:
  // The held text unchanged, or "null" when absent. Never fails.
  std::string MarshalJSON() const;
  // Holds a copy of text (the exact JSON of the value, null included). Never
  // fails and does not check the text.
  base::Status UnmarshalJSON(std::string_view text);

  // No text at all; distinct from holding the text null.
  bool absent() const { return !union_.has_value(); }

 protected:
  // The text the decoders read: empty while absent.
  std::string_view held() const { return union_ ? std::string_view(*union_) : std::string_view(); }
  // Holds the encoding, or nothing when encoding failed.
  base::Status hold(base::Result<std::string> encoded);
  // Merges the encoding into the held value (see MergeJSON).
  base::Status merge(base::Result<std::string> encoded);
  // The text of the discriminator property (empty when missing or null).
  base::Result<std::string> discriminatorOf(std::string_view property) const;

  std::optional<std::string> union_;
};

// The document merge of the Merge operations: patch's keys are merged into
// base (absent counts as {}); numbers keep their text; the result is compact
// with the keys of every object sorted. Fails with "error in data JSON: %v",
// "error in patch JSON: %v" or "error writing merged JSON: %v".
base::Result<std::string> MergeJSON(std::optional<std::string_view> base, std::string_view patch);

}  // namespace tamso::api

// As, From and Merge for one member type.
#define TAMSO_ONE_OF_MEMBER(Member)                         \
  ::tamso::base::Result<Member> As##Member() const;         \
  ::tamso::base::Status From##Member(const Member& member); \
  ::tamso::base::Status Merge##Member(const Member& member)

// Discriminator and ValueByDiscriminator over the members, in order.
#define TAMSO_ONE_OF_DISCRIMINATED(...)                     \
  using Value = std::variant<__VA_ARGS__>;                  \
  ::tamso::base::Result<std::string> Discriminator() const; \
  ::tamso::base::Result<Value> ValueByDiscriminator() const
