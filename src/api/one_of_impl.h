// Defining union members (for the .cpp files that define union classes).
//
//   TAMSO_ONE_OF_TAG(RemoteBuildGitSource, type, "git");   // fixed discriminator
//   TAMSO_ONE_OF_DEFINE(RemoteBuildRequest_Source, RemoteBuildGitSource);
//   TAMSO_ONE_OF_DEFINE_DISCRIMINATED(RemoteBuildRequest_Source);
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "api/one_of.h"
#include "base/json/codec.h"

namespace tamso::api {

// The discriminator property of a member type and its fixed text.
template <class Member>
struct MemberDiscriminator;

template <class Member>
concept Discriminated = requires {
  MemberDiscriminator<Member>::text;
};

namespace detail {

// A copy of the member with its discriminator set to the fixed text.
template <class Member>
Member Tagged(Member member) {
  if constexpr (Discriminated<Member>) {
    MemberDiscriminator<Member>::field(member) = std::string(MemberDiscriminator<Member>::text);
  }
  return member;
}

template <class Member>
base::Result<Member> DecodeMember(std::string_view text) {
  Member out{};
  if (base::Status s = base::json::DecodeInto(text, out); !s.ok()) return std::move(s).error();
  return out;
}

// The alternative of V whose fixed text is discriminator, decoded from text.
template <class V, size_t I = 0>
base::Result<V> DecodeByDiscriminator(std::string_view text, const std::string& discriminator) {
  if constexpr (I == std::variant_size_v<V>) {
    return base::Error("unknown discriminator value: " + discriminator);
  } else {
    using Member = std::variant_alternative_t<I, V>;
    if (discriminator != MemberDiscriminator<Member>::text) {
      return DecodeByDiscriminator<V, I + 1>(text, discriminator);
    }
    base::Result<Member> member = DecodeMember<Member>(text);
    if (!member.ok()) return std::move(member).error();
    return V(std::in_place_index<I>, std::move(*member));
  }
}

}  // namespace detail
}  // namespace tamso::api

// The member's discriminator is its field `property` (also the JSON key),
// fixed to text. Goes in namespace tamso::api.
#define TAMSO_ONE_OF_TAG(Member, property, Text)                          \
  template <>                                                             \
  struct MemberDiscriminator<Member> {                                    \
    static constexpr std::string_view key = #property;                    \
    static constexpr std::string_view text = Text;                        \
    static std::string& field(Member& member) { return member.property; } \
  }

#define TAMSO_ONE_OF_DEFINE(Union, Member)                                           \
  ::tamso::base::Result<Member> Union::As##Member() const {                          \
    return ::tamso::api::detail::DecodeMember<Member>(held());                       \
  }                                                                                  \
  ::tamso::base::Status Union::From##Member(const Member& member) {                  \
    return hold(::tamso::base::json::Encode(::tamso::api::detail::Tagged(member)));  \
  }                                                                                  \
  ::tamso::base::Status Union::Merge##Member(const Member& member) {                 \
    return merge(::tamso::base::json::Encode(::tamso::api::detail::Tagged(member))); \
  }

#define TAMSO_ONE_OF_DEFINE_DISCRIMINATED(Union)                                            \
  ::tamso::base::Result<std::string> Union::Discriminator() const {                         \
    return discriminatorOf(MemberDiscriminator<std::variant_alternative_t<0, Value>>::key); \
  }                                                                                         \
  ::tamso::base::Result<Union::Value> Union::ValueByDiscriminator() const {                 \
    ::tamso::base::Result<std::string> discriminator = Discriminator();                     \
    if (!discriminator.ok()) return std::move(discriminator).error();                       \
    return ::tamso::api::detail::DecodeByDiscriminator<Value>(held(), *discriminator);      \
  }
