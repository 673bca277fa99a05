/*
 * Writes, reads and describes records of any type by walking their field tables, reaching each
 * member as an untyped pointer at its stored offset. The table is filled through AddField, and
 * each field's codec does the typed work. The record pointer must therefore point to the very type
 * that the table was built from.
 */
#include "base/json/record.h"

namespace tamso::base::json::internal {

namespace {

const void* MemberOf(const FieldInfo& f, const void* record) {
  return static_cast<const char*>(record) + f.offset;
}

void* MemberOf(const FieldInfo& f, void* record) {
  return static_cast<char*>(record) + f.offset;
}

// The exact pass covers all fields before the folded one starts, so with fields "id" and "ID" the
// key "ID" finds the second. In the folded pass the first declared match wins.
const FieldInfo* FindField(const RecordInfo& info, const std::string& key) {
  for (const auto& f : info.fields) {
    if (f.key == key) return &f;
  }
  std::string folded = FoldKey(key);
  for (const auto& f : info.fields) {
    if (f.folded == folded) return &f;
  }
  return nullptr;
}

}  // namespace

void AddField(RecordInfo& info, std::string_view key, Presence presence,
              std::string_view description, std::size_t offset, const FieldCodec& codec) {
  // Keeps the codec's address, not a copy, so the codec must outlive the table; kFieldCodec
  // objects have static lifetime.
  info.fields.push_back(FieldInfo{std::string(key), FoldKey(key), presence,
                                  std::string(description), offset, &codec});
}

void EncodeRecord(Writer& w, const RecordInfo& info, const void* record) {
  w.BeginObject();
  for (const auto& f : info.fields) {
    const void* member = MemberOf(f, record);
    if ((f.presence == Presence::kOmitEmpty || f.presence == Presence::kOptional) &&
        f.codec->is_empty(member)) {
      continue;
    }
    w.Key(f.key);
    f.codec->encode(w, member);
  }
  w.EndObject();
}

Status DecodeRecord(Decoder& d, const RecordInfo& info, void* record) {
  Kind k = d.Peek();
  // A null is consumed and leaves the record as it was.
  if (k == Kind::kNull) return d.ReadNull(), Ok();
  if (k != Kind::kObject) return d.RecordTypeError(KindName(k), info.name);
  d.BeginObject();
  std::string key;
  while (d.NextKey(key)) {
    const FieldInfo* field = FindField(info, key);
    if (!field) {
      // The unknown key's value must still be consumed, or the next NextKey would start in front
      // of it.
      d.Skip();
      continue;
    }
    d.EnterField(info.name, field->key);
    Status s = field->codec->decode(d, MemberOf(*field, record));
    // Runs before the status check, so EnterField and LeaveField stay paired on failure too.
    // Fields decoded before the failure keep their new values.
    d.LeaveField();
    if (!s.ok()) return s;
  }
  return Ok();
}

OrderedValue RecordSchema(SchemaContext& ctx, const RecordInfo& info) {
  // The table's address identifies the record. When Enter refuses, the result is an empty schema,
  // and Leave is not called.
  if (!ctx.Enter(&info)) return OrderedValue::object();
  OrderedValue properties = OrderedValue::object();
  OrderedValue required = OrderedValue::array();
  for (const auto& f : info.fields) {
    OrderedValue schema = f.codec->schema(ctx);
    if (!f.description.empty()) schema["description"] = f.description;
    properties[f.key] = std::move(schema);
    if (f.presence == Presence::kAlways || f.presence == Presence::kNullable) {
      required.push_back(f.key);
    }
  }
  // Comes after the loop because the fields' schemas, nested records included, are built while
  // this record is still entered.
  ctx.Leave();
  OrderedValue s = TypeSchema("object");
  s["properties"] = std::move(properties);
  if (!required.empty()) s["required"] = std::move(required);
  s["additionalProperties"] = false;
  return s;
}

}  // namespace tamso::base::json::internal
