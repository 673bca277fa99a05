/*
 * Walks a JSON schema and a value side by side, in two independent recursions. ApplyDefaults
 * changes the value in place and reports nothing; CheckSchema leaves it alone and returns the
 * first mismatch as text. A caller that wants defaults has to apply them before checking, or a
 * required property that has a default is reported missing. The checker holds no state: the
 * pointer to the current value is passed down as an argument, and the order of the keyword tests
 * decides which of several mismatches is reported.
 */
#include "mcp/protocol/schema_check.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/gotext.h"
#include "base/json/writer.h"

namespace tamso::mcp::protocol {
namespace json = base::json;

namespace {

std::string TypeOfValue(const json::OrderedValue& v) {
  switch (v.type()) {
    case json::OrderedValue::value_t::null:
      return "null";
    case json::OrderedValue::value_t::boolean:
      return "boolean";
    case json::OrderedValue::value_t::number_integer:
    case json::OrderedValue::value_t::number_unsigned:
      return "integer";
    case json::OrderedValue::value_t::number_float: {
      double d = v.get<double>();
      // A float without a fraction counts as an integer: 3.0 gives "integer", 3.5 "number". The
      // finite test is needed because infinity equals its own floor.
      return std::isfinite(d) && d == std::floor(d) ? "integer" : "number";
    }
    case json::OrderedValue::value_t::string:
      return "string";
    case json::OrderedValue::value_t::array:
      return "array";
    case json::OrderedValue::value_t::object:
      return "object";
    default:
      return "unknown";
  }
}

// The widening goes one way: 3 satisfies "number", but 3.5 does not satisfy "integer".
bool HasType(const json::OrderedValue& v, const std::string& want) {
  std::string have = TypeOfValue(v);
  return have == want || (want == "number" && have == "integer");
}

// Used to build failure texts, so a value that cannot be written becomes "?" instead of hiding the
// mismatch.
std::string Text(const json::OrderedValue& v) {
  auto text = json::Write(v);
  return text.ok() ? *text : std::string("?");
}

// A JSON pointer token (RFC 6901).
std::string PointerToken(const std::string& key) {
  std::string out;
  for (char c : key) {
    // One pass over the key keeps the "~" of an escape just written from being escaped again:
    // "a/b~c" becomes "a~1b~0c".
    if (c == '~') {
      out += "~0";
    } else if (c == '/') {
      out += "~1";
    } else {
      out += c;
    }
  }
  return out;
}

class SchemaChecker {
 public:
  // An empty result means the value matches. The combining keywords below rely on this to try a
  // schema and drop its failure text.
  std::optional<std::string> Check(const json::OrderedValue& schema, const json::OrderedValue& v,
                                   const std::string& where) {
    if (schema.is_boolean()) {
      if (!schema.get<bool>()) return Fail(where, "false schema", "no value is allowed");
      return std::nullopt;
    }
    if (!schema.is_object()) return std::nullopt;
    if (auto it = schema.find("type"); it != schema.end()) {
      bool ok = false;
      if (it->is_string()) {
        ok = HasType(v, it->get<std::string>());
      } else if (it->is_array()) {
        // One fitting entry is enough. Entries that are not strings are skipped, so an empty list
        // rejects every value.
        for (const auto& t : *it)
          if (t.is_string() && HasType(v, t.get<std::string>())) ok = true;
      } else {
        ok = true;
      }
      if (!ok) {
        return Fail(where, "type",
                    Text(v) + " has type " + base::Quote(TypeOfValue(v)) + ", want " +
                        (it->is_string() ? base::Quote(it->get<std::string>()) : Text(*it)));
      }
    }
    if (auto it = schema.find("const"); it != schema.end() && !(*it == v)) {
      return Fail(where, "const", Text(v) + " does not equal " + Text(*it));
    }
    if (auto it = schema.find("enum"); it != schema.end() && it->is_array()) {
      bool found = false;
      for (const auto& e : *it)
        if (e == v) found = true;
      if (!found) return Fail(where, "enum", Text(v) + " does not equal any of " + Text(*it));
    }
    // The object keywords constrain objects only: a string passes a schema that has "required" but
    // no "type".
    if (v.is_object()) {
      if (auto r = CheckObject(schema, v, where)) return r;
    }
    if (v.is_array()) {
      if (auto it = schema.find("items"); it != schema.end()) {
        for (size_t i = 0; i < v.size(); ++i) {
          if (auto r = Check(*it, v[i], where + "/" + std::to_string(i))) return r;
        }
      }
    }
    if (auto it = schema.find("allOf"); it != schema.end() && it->is_array()) {
      for (const auto& sub : *it)
        if (auto r = Check(sub, v, where)) return r;
    }
    // Each alternative is tried from the same pointer; their own failures are discarded, and only
    // the overall one is reported.
    if (auto it = schema.find("anyOf"); it != schema.end() && it->is_array()) {
      bool any = false;
      for (const auto& sub : *it)
        if (!Check(sub, v, where)) any = true;
      if (!any) return Fail(where, "anyOf", Text(v) + " matches none of the schemas");
    }
    if (auto it = schema.find("oneOf"); it != schema.end() && it->is_array()) {
      // Matches are counted to the end because a second one is also a failure: 5 against an
      // integer and a number schema gives 2.
      int matches = 0;
      for (const auto& sub : *it)
        if (!Check(sub, v, where)) ++matches;
      if (matches != 1) {
        return Fail(where, "oneOf",
                    Text(v) + " matches " + std::to_string(matches) + " schemas, want 1");
      }
    }
    return std::nullopt;
  }

 private:
  static std::optional<std::string> Fail(const std::string& where, const std::string& keyword,
                                         const std::string& what) {
    return (where.empty() ? std::string("root") : where) + ": " + keyword + ": " + what;
  }

  std::optional<std::string> CheckObject(const json::OrderedValue& schema,
                                         const json::OrderedValue& v, const std::string& where) {
    if (auto it = schema.find("required"); it != schema.end() && it->is_array()) {
      // Collects all the absent keys so that one error names them together: required a, b, c
      // against {"b":1} reports ["a","c"].
      json::OrderedValue missing = json::OrderedValue::array();
      for (const auto& key : *it)
        if (key.is_string() && !v.contains(key.get<std::string>())) missing.push_back(key);
      if (!missing.empty()) return Fail(where, "required", "missing properties: " + Text(missing));
    }
    const json::OrderedValue* properties = nullptr;
    if (auto it = schema.find("properties"); it != schema.end() && it->is_object())
      properties = &*it;
    const json::OrderedValue* additional = nullptr;
    if (auto it = schema.find("additionalProperties"); it != schema.end()) additional = &*it;
    for (auto it = v.begin(); it != v.end(); ++it) {
      std::string here = where + "/" + PointerToken(it.key());
      if (properties) {
        if (auto p = properties->find(it.key()); p != properties->end()) {
          if (auto r = Check(*p, it.value(), here)) return r;
          // A declared property never reaches additionalProperties, even when that is false.
          continue;
        }
      }
      if (!additional) continue;
      // Handled here and not by Check, so that the error names the property and points at the
      // object holding it.
      if (additional->is_boolean() && !additional->get<bool>()) {
        return Fail(where, "additionalProperties", "unexpected property " + base::Quote(it.key()));
      }
      if (auto r = Check(*additional, it.value(), here)) return r;
    }
    return std::nullopt;
  }
};

}  // namespace

// Descends through "properties" and "items" only; defaults inside allOf, anyOf or oneOf are not
// applied.
void ApplyDefaults(const json::OrderedValue& schema, json::OrderedValue& value) {
  if (!schema.is_object()) return;
  if (value.is_object()) {
    if (auto props = schema.find("properties"); props != schema.end() && props->is_object()) {
      for (auto p = props->begin(); p != props->end(); ++p) {
        auto have = value.find(p.key());
        // Only an absent key gets the default; one present with null keeps its null. The default
        // goes in as written, without a descent into it, and an absent object without a default is
        // not created for the sake of defaults nested in it.
        if (have == value.end()) {
          if (auto d = p.value().find("default"); p.value().is_object() && d != p.value().end()) {
            value[p.key()] = *d;
          }
          continue;
        }
        ApplyDefaults(p.value(), *have);
      }
    }
  } else if (value.is_array()) {
    if (auto items = schema.find("items"); items != schema.end()) {
      for (auto& item : value)
        ApplyDefaults(*items, item);
    }
  }
}

// The empty starting pointer stands for the whole value, which Fail prints as "root"; a nested
// failure reads like "/rows/2: type: ...".
base::Status CheckSchema(const json::OrderedValue& schema, const json::OrderedValue& value) {
  SchemaChecker checker;
  if (auto failure = checker.Check(schema, value, "")) return base::Error(*failure);
  return base::Ok();
}

}  // namespace tamso::mcp::protocol
