#include "api/one_of.h"

#include <utility>

#include "base/json/codec.h"
#include "base/json/decoder.h"
#include "base/json/value.h"
#include "base/json/writer.h"

namespace tamso::api {

using base::Error;
using base::Result;
using base::Status;
namespace json = base::json;

std::string OneOf::MarshalJSON() const {
  return union_ ? *union_ : std::string("null");
}

Status OneOf::UnmarshalJSON(std::string_view text) {
  if (union_) {
    union_->assign(text);
  } else {
    union_.emplace(text);
  }
  return base::Ok();
}

Status OneOf::hold(Result<std::string> encoded) {
  if (!encoded.ok()) {
    union_.reset();
    return std::move(encoded).error();
  }
  union_ = std::move(*encoded);
  return base::Ok();
}

Status OneOf::merge(Result<std::string> encoded) {
  if (!encoded.ok()) return std::move(encoded).error();
  std::optional<std::string_view> base;
  if (union_) base = *union_;
  Result<std::string> merged = MergeJSON(base, *encoded);
  if (!merged.ok()) {
    union_.reset();
    return std::move(merged).error();
  }
  union_ = std::move(*merged);
  return base::Ok();
}

Result<std::string> OneOf::discriminatorOf(std::string_view property) const {
  std::string_view text = held();
  if (Status s = json::Validate(text); !s.ok()) return std::move(s).error();
  json::Decoder d(text);
  json::Kind kind = d.Peek();
  std::string out;
  if (kind == json::Kind::kNull) return out;
  if (kind != json::Kind::kObject) {
    return d.RecordTypeError(json::KindName(kind), "one-of value");
  }
  const std::string folded = json::FoldKey(property);
  d.BeginObject();
  std::string key;
  while (d.NextKey(key)) {
    if (key != property && json::FoldKey(key) != folded) {
      d.Skip();
      continue;
    }
    d.EnterField("one-of value", property);
    Status s = json::Codec<std::string>::Decode(d, out);
    d.LeaveField();
    if (!s.ok()) return std::move(s).error();
  }
  return out;
}

namespace {

json::Value MergeValues(const json::Value& base, const json::Value& patch);

// One key of the base whose patch also has the key.
json::Value MergeKey(const json::Value& base, const json::Value& patch) {
  if (base.is_object()) return patch.is_object() ? MergeValues(base, patch) : base;
  if (base.is_array() && patch.is_object()) return MergeValues(base, patch);
  return patch;
}

json::Value MergeValues(const json::Value& base, const json::Value& patch) {
  if (!patch.is_object()) return base;
  if (base.is_object()) {
    json::Value out = json::Value::object();
    for (auto it = base.begin(); it != base.end(); ++it) {
      auto p = patch.find(it.key());
      out[it.key()] = p == patch.end() ? it.value() : MergeKey(it.value(), *p);
    }
    for (auto it = patch.begin(); it != patch.end(); ++it) {
      if (!base.contains(it.key())) out[it.key()] = it.value();
    }
    return out;
  }
  if (base.is_array()) {
    json::Value out = json::Value::array();
    for (size_t i = 0; i < base.size(); ++i) {
      auto p = patch.find(std::to_string(i));
      out.push_back(p == patch.end() ? base[i] : MergeKey(base[i], *p));
    }
    return out;
  }
  return base;
}

}  // namespace

Result<std::string> MergeJSON(std::optional<std::string_view> base, std::string_view patch) {
  const json::ParseOptions exact{.exact_numbers = true};
  Result<json::Value> b = json::Parse(base.value_or("{}"), exact);
  if (!b.ok()) return Error("error in data JSON: " + b.error().text());
  Result<json::Value> p = json::Parse(patch, exact);
  if (!p.ok()) return Error("error in patch JSON: " + p.error().text());
  Result<std::string> out = json::Write(MergeValues(*b, *p));
  if (!out.ok()) return Error("error writing merged JSON: " + out.error().text());
  return out;
}

}  // namespace tamso::api
