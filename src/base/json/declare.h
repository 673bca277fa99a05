// The declaration of a record's JSON functions, for headers that other
// packages include: TAMSO_JSON_RECORD_DECLARE(Type) names the writer, the
// decoder and the schema context without their definitions, so an includer
// compiles none of the JSON library. The record's .cpp file defines the
// functions (TAMSO_JSON_RECORD_FIELDS, record.h); json::Encode, json::Decode
// and json::SchemaFor (codec.h) call them.
#pragma once

#include <string_view>

#include "base/error.h"
#include "base/json/forward.h"

namespace tamso::base::json {

class Writer;
class Decoder;
class SchemaContext;

}  // namespace tamso::base::json

// Declares the JSON functions of a record whose fields are declared in its
// .cpp file. Goes at namespace scope in the struct's namespace, after the
// struct.
#define TAMSO_JSON_RECORD_DECLARE(Type)                                                      \
  void TamsoJsonEncode(::tamso::base::json::Writer& w, const Type& v);                       \
  ::tamso::base::Status TamsoJsonDecode(::tamso::base::json::Decoder& d, Type& v);           \
  ::tamso::base::json::OrderedValue TamsoJsonSchema(::tamso::base::json::SchemaContext& ctx, \
                                                    const Type*);                            \
  [[maybe_unused]] constexpr std::string_view TamsoJsonName(const Type*) {                   \
    return #Type;                                                                            \
  }
