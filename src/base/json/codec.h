// How each field type is written, read and described as JSON Schema.
//
// Codec<T> is the customisation point. A specialisation provides:
//   static std::string TypeName();                  // for decoding errors
//   static void Encode(Writer& w, const T& v);      // exactly one value
//   static Status Decode(Decoder& d, T& v);         // exactly one value
//   static OrderedValue Schema(SchemaContext& ctx);
//   static bool IsEmpty(const T& v);                // optional; omit-empty fields
// Decode follows Go: a JSON null leaves scalars and records unchanged, clears
// lists and maps, and resets optionals; a value of another kind fails with
// Decoder::TypeError.
//
// Built in: bool, integers, double, std::string, std::vector, std::map with
// text keys (written in key order), std::optional, UUID, Time (RFC 3339 with
// nanoseconds), RawJSON, Value and OrderedValue (any JSON), records (see
// record.h), and two kinds of user types that need no specialisation:
//  - text types (the string enumerations): a public `std::string value`
//    member and the marker `using JsonText = void;`; written as that string;
//  - self-coding types (one-of unions): `MarshalJSON() const` returning the
//    value's JSON text (std::string or Result<std::string>) and
//    `Status UnmarshalJSON(std::string_view)` taking the exact text of the
//    value (null included, except under an optional); an optional static
//    `JsonSchema()` returns their schema (default: any value).
// Either kind may name itself in errors with
// `static constexpr std::string_view kJsonTypeName`.
#pragma once

#include <charconv>
#include <concepts>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"
#include "base/json/decoder.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/time.h"
#include "base/uuid.h"

namespace tamso::base::json {

template <class T>
struct Codec;

// State of one schema build: the records being inlined, so that a record
// that contains itself is cut off (as "any value") instead of looping.
class SchemaContext {
 public:
  bool Enter(const void* record);
  void Leave() { open_.pop_back(); }

 private:
  std::vector<const void*> open_;
};

// Makes a schema also accept null (optional and nullable fields).
OrderedValue AcceptNull(OrderedValue schema);

// Go's case folding of object keys (encoding/json's foldName): keys that
// fold alike match a field when no key matches exactly.
std::string FoldKey(std::string_view key);

template <class T>
bool IsEmptyValue(const T& v) {
  if constexpr (requires { Codec<T>::IsEmpty(v); }) {
    return Codec<T>::IsEmpty(v);
  } else {
    return false;
  }
}

template <class T>
std::string DeclaredTypeName(std::string_view fallback) {
  if constexpr (requires { T::kJsonTypeName; }) {
    return std::string(T::kJsonTypeName);
  } else {
    return std::string(fallback);
  }
}

// {"type": type}
OrderedValue TypeSchema(std::string_view type);
// {"type": type, key: sub}
OrderedValue TypeSchema(std::string_view type, std::string_view key, OrderedValue sub);
// {} (any value)
OrderedValue AnySchema();

// --- scalars ---

template <>
struct Codec<bool> {
  static std::string TypeName() { return "bool"; }
  static void Encode(Writer& w, bool v) { w.Bool(v); }
  static Status Decode(Decoder& d, bool& v) {
    Kind k = d.Peek();
    if (k == Kind::kNull) return d.ReadNull(), Ok();
    if (k != Kind::kBool) return d.TypeError(KindName(k), TypeName());
    v = d.ReadBool();
    return Ok();
  }
  static bool IsEmpty(bool v) { return !v; }
  static OrderedValue Schema(SchemaContext&);
};

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool> &&
         !std::is_same_v<T, char>) struct Codec<T> {
  static std::string TypeName() {
    return (std::is_signed_v<T> ? "int" : "uint") + std::to_string(sizeof(T) * 8);
  }
  static void Encode(Writer& w, T v) {
    if constexpr (std::is_signed_v<T>) {
      w.Int(v);
    } else {
      w.Uint(v);
    }
  }
  static Status Decode(Decoder& d, T& v) {
    Kind k = d.Peek();
    if (k == Kind::kNull) return d.ReadNull(), Ok();
    if (k != Kind::kNumber) return d.TypeError(KindName(k), TypeName());
    std::string_view text = d.ReadNumber();
    T parsed;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (ec != std::errc() || end != text.data() + text.size()) {
      return d.TypeError("number " + std::string(text), TypeName());
    }
    v = parsed;
    return Ok();
  }
  static bool IsEmpty(T v) { return v == 0; }
  static OrderedValue Schema(SchemaContext&) { return TypeSchema("integer"); }
};

template <>
struct Codec<double> {
  static std::string TypeName() { return "float64"; }
  static void Encode(Writer& w, double v) { w.Double(v); }
  static Status Decode(Decoder& d, double& v);
  static bool IsEmpty(double v) { return v == 0; }
  static OrderedValue Schema(SchemaContext&);
};

template <>
struct Codec<std::string> {
  static std::string TypeName() { return "string"; }
  static void Encode(Writer& w, const std::string& v) { w.String(v); }
  static Status Decode(Decoder& d, std::string& v);
  static bool IsEmpty(const std::string& v) { return v.empty(); }
  static OrderedValue Schema(SchemaContext&);
};

template <>
struct Codec<UUID> {
  static std::string TypeName() { return "UUID"; }
  static void Encode(Writer& w, const UUID& v) { w.String(v.String()); }
  static Status Decode(Decoder& d, UUID& v);
  static OrderedValue Schema(SchemaContext&);
};

template <>
struct Codec<Time> {
  static std::string TypeName() { return "Time"; }
  static void Encode(Writer& w, const Time& v) { w.String(FormatRFC3339Nano(v)); }
  static Status Decode(Decoder& d, Time& v);
  static OrderedValue Schema(SchemaContext&);
};

template <>
struct Codec<RawJSON> {
  static std::string TypeName() { return "RawJSON"; }
  static void Encode(Writer& w, const RawJSON& v) {
    if (v.empty()) return w.Null();
    w.Raw(v.text);
  }
  static Status Decode(Decoder& d, RawJSON& v) {
    v.text = std::string(d.Raw());
    return Ok();
  }
  static bool IsEmpty(const RawJSON& v) { return v.empty(); }
  static OrderedValue Schema(SchemaContext&);
};

template <class J>
requires(std::is_same_v<J, Value> || std::is_same_v<J, OrderedValue>) struct Codec<J> {
  static std::string TypeName() { return "any"; }
  static void Encode(Writer& w, const J& v) { w.Tree(v); }
  static Status Decode(Decoder& d, J& v) { return ReadTree(d, v); }
  static bool IsEmpty(const J& v) { return v.is_null(); }
  static OrderedValue Schema(SchemaContext&) { return AnySchema(); }
};

// --- containers ---

template <class T, class A>
struct Codec<std::vector<T, A>> {
  static std::string TypeName() { return "[]" + Codec<T>::TypeName(); }
  static void Encode(Writer& w, const std::vector<T, A>& v) {
    w.BeginArray();
    for (const auto& item : v)
      Codec<T>::Encode(w, item);
    w.EndArray();
  }
  static Status Decode(Decoder& d, std::vector<T, A>& v) {
    Kind k = d.Peek();
    if (k == Kind::kNull) {
      d.ReadNull();
      v.clear();
      return Ok();
    }
    if (k != Kind::kArray) return d.TypeError(KindName(k), TypeName());
    v.clear();
    d.BeginArray();
    while (d.NextElement()) {
      T item{};
      if (Status s = Codec<T>::Decode(d, item); !s.ok()) return s;
      v.push_back(std::move(item));
    }
    return Ok();
  }
  static bool IsEmpty(const std::vector<T, A>& v) { return v.empty(); }
  static OrderedValue Schema(SchemaContext& ctx) {
    return TypeSchema("array", "items", Codec<T>::Schema(ctx));
  }
};

template <class T, class C, class A>
struct Codec<std::map<std::string, T, C, A>> {
  using Map = std::map<std::string, T, C, A>;
  static std::string TypeName() { return "map[string]" + Codec<T>::TypeName(); }
  static void Encode(Writer& w, const Map& v) {
    w.BeginObject();
    for (const auto& [key, item] : v) {
      w.Key(key);
      Codec<T>::Encode(w, item);
    }
    w.EndObject();
  }
  static Status Decode(Decoder& d, Map& v) {
    Kind k = d.Peek();
    if (k == Kind::kNull) {
      d.ReadNull();
      v.clear();
      return Ok();
    }
    if (k != Kind::kObject) return d.TypeError(KindName(k), TypeName());
    d.BeginObject();
    std::string key;
    while (d.NextKey(key)) {
      T item{};
      if (Status s = Codec<T>::Decode(d, item); !s.ok()) return s;
      v.insert_or_assign(key, std::move(item));
    }
    return Ok();
  }
  static bool IsEmpty(const Map& v) { return v.empty(); }
  static OrderedValue Schema(SchemaContext& ctx) {
    return TypeSchema("object", "additionalProperties", Codec<T>::Schema(ctx));
  }
};

template <class T>
struct Codec<std::optional<T>> {
  static std::string TypeName() { return Codec<T>::TypeName(); }
  static void Encode(Writer& w, const std::optional<T>& v) {
    if (!v) return w.Null();
    Codec<T>::Encode(w, *v);
  }
  static Status Decode(Decoder& d, std::optional<T>& v) {
    if (d.Peek() == Kind::kNull) {
      d.ReadNull();
      v.reset();
      return Ok();
    }
    if (!v) v.emplace();
    return Codec<T>::Decode(d, *v);
  }
  static bool IsEmpty(const std::optional<T>& v) { return !v.has_value(); }
  static OrderedValue Schema(SchemaContext& ctx) { return AcceptNull(Codec<T>::Schema(ctx)); }
};

// --- user types ---

template <class T>
concept TextType = requires {
  typename T::JsonText;
  requires std::same_as<decltype(T::value), std::string>;
};

template <class T>
concept SelfCoding = requires(const T& c, T& m, std::string_view text) {
  c.MarshalJSON();
  { m.UnmarshalJSON(text) } -> std::same_as<Status>;
};

template <TextType T>
requires(!SelfCoding<T>) struct Codec<T> {
  static std::string TypeName() { return DeclaredTypeName<T>("string"); }
  static void Encode(Writer& w, const T& v) { w.String(v.value); }
  static Status Decode(Decoder& d, T& v) {
    Kind k = d.Peek();
    if (k == Kind::kNull) return d.ReadNull(), Ok();
    if (k != Kind::kString) return d.TypeError(KindName(k), TypeName());
    v.value = d.ReadString();
    return Ok();
  }
  static bool IsEmpty(const T& v) { return v.value.empty(); }
  static OrderedValue Schema(SchemaContext&) { return TypeSchema("string"); }
};

template <SelfCoding T>
struct Codec<T> {
  static std::string TypeName() { return DeclaredTypeName<T>("value"); }
  static void Encode(Writer& w, const T& v) {
    auto text = v.MarshalJSON();
    if constexpr (requires { text.ok(); }) {
      if (!text.ok()) {
        return w.Fail(Error::WithCause(
            "json: error calling MarshalJSON for type " + TypeName() + ": " + text.error().text(),
            text.error()));
      }
      w.Raw(*text, TypeName());
    } else {
      w.Raw(text, TypeName());
    }
  }
  static Status Decode(Decoder& d, T& v) {
    Kind k = d.Peek();
    Status s = v.UnmarshalJSON(d.Raw());
    if (!s.ok()) return d.FieldError(KindName(k), TypeName(), s.error());
    return Ok();
  }
  static OrderedValue Schema(SchemaContext&) {
    if constexpr (requires { T::JsonSchema(); }) {
      return T::JsonSchema();
    } else {
      return AnySchema();
    }
  }
};

// --- records declared in two halves (record.h) ---

// The functions that TAMSO_JSON_RECORD_DECLARE (declare.h) declares next to a
// record and its .cpp file defines (TAMSO_JSON_RECORD_FIELDS), found by argument-
// dependent lookup.
template <class T>
concept DeclaredRecord = requires(Writer& w, Decoder& d, SchemaContext& ctx, const T& c, T& m) {
  TamsoJsonEncode(w, c);
  { TamsoJsonDecode(d, m) } -> std::same_as<Status>;
  TamsoJsonSchema(ctx, static_cast<const T*>(nullptr));
  TamsoJsonName(static_cast<const T*>(nullptr));
};

template <DeclaredRecord T>
struct Codec<T> {
  static std::string TypeName() {
    return std::string(TamsoJsonName(static_cast<const T*>(nullptr)));
  }
  static void Encode(Writer& w, const T& v) { TamsoJsonEncode(w, v); }
  static Status Decode(Decoder& d, T& v) { return TamsoJsonDecode(d, v); }
  static OrderedValue Schema(SchemaContext& ctx) {
    return TamsoJsonSchema(ctx, static_cast<const T*>(nullptr));
  }
};

// --- whole documents ---

template <class T>
Result<std::string> Encode(const T& v, const WriteOptions& options = kCompact) {
  Writer w(options.escape_html);
  Codec<T>::Encode(w, v);
  return std::move(w).Finish(options);
}

// Decodes text into an existing value, Go's json.Unmarshal: members that the
// text does not hold keep their values. Syntax errors come first.
template <class T>
Status DecodeInto(std::string_view text, T& out) {
  if (Status s = Validate(text); !s.ok()) return s;
  Decoder d(text);
  return Codec<T>::Decode(d, out);
}

template <class T>
Result<T> Decode(std::string_view text) {
  T out{};
  if (Status s = DecodeInto(text, out); !s.ok()) return std::move(s).error();
  return out;
}

// The JSON Schema of a type.
template <class T>
OrderedValue SchemaFor() {
  SchemaContext ctx;
  return Codec<T>::Schema(ctx);
}

}  // namespace tamso::base::json
