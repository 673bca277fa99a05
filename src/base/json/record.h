// Records: plain structs declared once with their JSON keys; the declaration
// drives encoding, decoding and the JSON Schema.
//
//   struct TestTag {
//     std::string id;
//     std::string name;
//     std::string color;
//   };
//   TAMSO_JSON_RECORD(TestTag) {
//     field("id", &Self::id, "The tag's id");
//     field("name", &Self::name);
//     field("color", &Self::color, kOmitEmpty);
//   }
//
//   struct Listing {
//     std::vector<TestTag> tags;                 // unmarked: always written
//     std::optional<int64_t> limit;              // opt: absent while unset
//     std::optional<std::vector<TestTag>> more;  // unmarked list that may be unset
//     std::optional<std::string> cursor;         // nullable: null while unset
//   };
//   TAMSO_JSON_RECORD(Listing) {
//     field("tags", &Self::tags);
//     field("limit", &Self::limit, kOptional, "Page size");
//     field("more", &Self::more, kNullable);
//     field("cursor", &Self::cursor, kNullable);
//   }
//
//   json::Encode(listing, json::kIndented)  -> Result<std::string>
//   json::Decode<Listing>(text)             -> Result<Listing>
//   json::SchemaFor<Listing>()              -> OrderedValue
//
// The macro goes at namespace scope in the struct's own namespace, after the
// struct, and takes the struct's unqualified name; in its body `Self` is the
// struct and the presence words are in scope. Keys are written in the order
// of the body.
//
// field(key, member [, presence] [, description]); presence:
//  - kAlways (the default): always written. A plain std::vector or std::map
//    that is empty is written as [] or {}; declare an unmarked list or map
//    that Go would write as null while unset as std::optional<...> with
//    kNullable.
//  - kOmitEmpty: left out when empty (empty text, 0, false, an empty list or
//    map, empty RawJSON, a null Value). Records, UUIDs and times are never
//    empty.
//  - kOptional (member is std::optional): left out while unset, written once
//    set even when zero; null or absent in the input leaves it unset.
//  - kNullable (member is std::optional): always written, null while unset.
//
// Decoding follows Go's encoding/json: each key is matched to a field by its
// exact spelling first, then case-insensitively; unknown keys are ignored;
// missing keys leave fields as they were; a value of the wrong JSON kind fails
// with a DecodeError that names the record field:
//   json: cannot unmarshal string into Go struct field Listing.limit of type int64
//
// The schema is an object with the fields as properties in declaration order,
// each with its description; kAlways and kNullable fields are required;
// optional and nullable fields also accept null; no other properties are
// allowed; nested records are inlined.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/json/codec.h"

namespace tamso::base::json {

enum class Presence { kAlways, kOmitEmpty, kOptional, kNullable };

template <Presence P>
struct PresenceWord {};

template <class T>
struct Tag {};

template <class M>
inline constexpr bool kIsOptional = false;
template <class M>
inline constexpr bool kIsOptional<std::optional<M>> = true;

// How one member type is written, read and described, whichever record
// holds it: one table per type, shared by every field of that type.
struct FieldCodec {
  void (*encode)(Writer& w, const void* member);
  Status (*decode)(Decoder& d, void* member);
  OrderedValue (*schema)(SchemaContext& ctx);
  bool (*is_empty)(const void* member);
};

template <class M>
inline constexpr FieldCodec kFieldCodec{
    [](Writer& w, const void* m) { Codec<M>::Encode(w, *static_cast<const M*>(m)); },
    [](Decoder& d, void* m) { return Codec<M>::Decode(d, *static_cast<M*>(m)); },
    [](SchemaContext& ctx) { return Codec<M>::Schema(ctx); },
    [](const void* m) { return IsEmptyValue(*static_cast<const M*>(m)); },
};

// One declared field of a record: its key, where the member lies in the
// record and how it is coded.
struct FieldInfo {
  std::string key;
  std::string folded;  // FoldKey(key)
  Presence presence;
  std::string description;
  std::size_t offset;  // of the member from the start of the record
  const FieldCodec* codec;
};

struct RecordInfo {
  std::string name;
  std::vector<FieldInfo> fields;
};

// The record's work is done once for all records, over the field table: a
// record's own code is only its field declarations.
namespace internal {

void AddField(RecordInfo& info, std::string_view key, Presence presence,
              std::string_view description, std::size_t offset, const FieldCodec& codec);
void EncodeRecord(Writer& w, const RecordInfo& info, const void* record);
Status DecodeRecord(Decoder& d, const RecordInfo& info, void* record);
OrderedValue RecordSchema(SchemaContext& ctx, const RecordInfo& info);

}  // namespace internal

// Found by argument-dependent lookup in the record's namespace.
void TamsoJsonRecord() = delete;

template <class T>
concept Record = requires {
  TamsoJsonRecord(Tag<T>{});
};

template <Record T>
const RecordInfo& RecordOf();

// The base of the struct that TAMSO_JSON_RECORD declares; its members are
// what a record body uses.
template <class T>
class RecordBuilder {
 public:
  using Self = T;
  static constexpr PresenceWord<Presence::kAlways> kAlways{};
  static constexpr PresenceWord<Presence::kOmitEmpty> kOmitEmpty{};
  static constexpr PresenceWord<Presence::kOptional> kOptional{};
  static constexpr PresenceWord<Presence::kNullable> kNullable{};

  explicit RecordBuilder(std::string_view name) { info_.name = std::string(name); }

  template <class M, Presence P = Presence::kAlways>
  void field(std::string_view key, M T::*member, PresenceWord<P> = {},
             std::string_view description = {}) {
    constexpr bool kNeedsOptional = P == Presence::kOptional || P == Presence::kNullable;
    static_assert(!kNeedsOptional || kIsOptional<M>,
                  "kOptional and kNullable fields must be std::optional");
    static_assert(kNeedsOptional || !kIsOptional<M>,
                  "a std::optional field is kOptional or kNullable");
    // The member's place, measured on a real record.
    auto offset =
        reinterpret_cast<const char*>(&(probe_->*member)) - reinterpret_cast<const char*>(probe_);
    internal::AddField(info_, key, P, description, static_cast<std::size_t>(offset),
                       kFieldCodec<M>);
  }

  template <class M>
  void field(std::string_view key, M T::*member, std::string_view description) {
    field(key, member, kAlways, description);
  }

 private:
  template <Record R>
  friend const RecordInfo& RecordOf();

  RecordInfo info_;
  const T* probe_ = nullptr;
};

// The record's fields, built from its declaration on first use.
template <Record T>
const RecordInfo& RecordOf() {
  static const RecordInfo info = [] {
    const T probe{};
    auto builder = TamsoJsonRecord(Tag<T>{});
    builder.probe_ = &probe;
    builder.Declare();
    return std::move(builder.info_);
  }();
  return info;
}

// The codec that a record's field declaration drives.
template <Record T>
struct RecordCodec {
  static std::string TypeName() { return RecordOf<T>().name; }
  static void Encode(Writer& w, const T& v) { internal::EncodeRecord(w, RecordOf<T>(), &v); }
  static Status Decode(Decoder& d, T& v) { return internal::DecodeRecord(d, RecordOf<T>(), &v); }
  static OrderedValue Schema(SchemaContext& ctx) {
    return internal::RecordSchema(ctx, RecordOf<T>());
  }
};

// Records declared inline (TAMSO_JSON_RECORD) compile their codec where
// they are used; records declared in two halves (see below) call the
// functions that their own .cpp file defines.
template <Record T>
requires(!SelfCoding<T> && !TextType<T> && !DeclaredRecord<T>) struct Codec<T> : RecordCodec<T> {
};

}  // namespace tamso::base::json

// Declares the JSON form of a record; the field declarations follow in
// braces. See the top of this file.
#define TAMSO_JSON_RECORD(Type)                                                                    \
  struct TamsoJsonFields_##Type : ::tamso::base::json::RecordBuilder<Type> {                       \
    TamsoJsonFields_##Type() : RecordBuilder(#Type) {}                                             \
    void Declare();                                                                                \
  };                                                                                               \
  [[maybe_unused]] inline TamsoJsonFields_##Type TamsoJsonRecord(::tamso::base::json::Tag<Type>) { \
    return {};                                                                                     \
  }                                                                                                \
  inline void TamsoJsonFields_##Type::Declare()

// The same in two halves, for headers that other packages include: the
// header holds `TAMSO_JSON_RECORD_DECLARE(Type);` after the struct (see
// declare.h), and the record's own .cpp file holds
// `TAMSO_JSON_RECORD_FIELDS(Type) { field(...); ... }`. The header then
// declares only the record's encode, decode and schema functions: its
// includers compile none of the record's codec, the record's .cpp compiles it
// once, and encoding, decoding and schemas work everywhere.
#define TAMSO_JSON_RECORD_FIELDS(Type)                                                             \
  struct TamsoJsonFields_##Type : ::tamso::base::json::RecordBuilder<Type> {                       \
    TamsoJsonFields_##Type() : RecordBuilder(#Type) {}                                             \
    void Declare();                                                                                \
  };                                                                                               \
  [[maybe_unused]] static TamsoJsonFields_##Type TamsoJsonRecord(::tamso::base::json::Tag<Type>) { \
    return {};                                                                                     \
  }                                                                                                \
  void TamsoJsonEncode(::tamso::base::json::Writer& w, const Type& v) {                            \
    ::tamso::base::json::RecordCodec<Type>::Encode(w, v);                                          \
  }                                                                                                \
  ::tamso::base::Status TamsoJsonDecode(::tamso::base::json::Decoder& d, Type& v) {                \
    return ::tamso::base::json::RecordCodec<Type>::Decode(d, v);                                   \
  }                                                                                                \
  ::tamso::base::json::OrderedValue TamsoJsonSchema(::tamso::base::json::SchemaContext& ctx,       \
                                                    const Type*) {                                 \
    return ::tamso::base::json::RecordCodec<Type>::Schema(ctx);                                    \
  }                                                                                                \
  void TamsoJsonFields_##Type::Declare()
