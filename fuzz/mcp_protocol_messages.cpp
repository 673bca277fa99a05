// Feeds arbitrary bytes, line by line, to what the MCP protocol layer reads
// from a client: the message and batch parser, then the schema check and the
// defaults of tool arguments. Beyond not crashing: a line fails as a parse
// error exactly when the JSON reader refuses it (text that is not JSON, a
// number beyond the double range); a line is a batch exactly when it is a
// JSON array, with one element read for each of its values, each read as
// the bytes of that value alone on a line are; a message written again parses to the same
// message; checking a value never changes it, and filling defaults twice
// gives what filling them once gave.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "mcp/protocol/message.h"
#include "mcp/protocol/schema_check.h"

namespace {

namespace json = tamso::base::json;
namespace protocol = tamso::mcp::protocol;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "mcp_protocol_messages: %s\n", what);
  std::abort();
}

const char kArgumentsSchema[] = R"({"type":"object","properties":{
  "name":{"type":"string","description":"d"},
  "count":{"type":["integer","null"],"default":2},
  "mode":{"enum":["a","b"]},
  "place":{"type":"object","properties":{"city":{"type":"string"},"zip":{"default":"0"}},
           "required":["city"],"additionalProperties":false},
  "tags":{"type":"array","items":{"type":"string"}},
  "map":{"type":"object","additionalProperties":{"type":"number"}},
  "either":{"anyOf":[{"type":"string"},{"type":"null"}]}},
  "required":["name"],"additionalProperties":false})";

void CheckArguments(const json::OrderedValue& schema, const json::OrderedValue& arguments) {
  json::OrderedValue once = arguments;
  protocol::ApplyDefaults(schema, once);
  json::OrderedValue twice = once;
  protocol::ApplyDefaults(schema, twice);
  if (!(once == twice)) Broken("defaults filled twice differ");
  json::OrderedValue before = once;
  (void)protocol::CheckSchema(schema, once);
  (void)protocol::CheckSchema(once, once);  // any value as a schema
  if (!(before == once)) Broken("the check changed the value");
}

bool SameParse(const protocol::ParsedLine& a, const protocol::ParsedLine& b) {
  if (a.ok != b.ok) return false;
  if (!a.ok) return a.failure.error.code == b.failure.error.code && a.failure.id == b.failure.id;
  return a.message.kind == b.message.kind && a.message.method == b.message.method &&
         a.message.id == b.message.id && a.message.params == b.message.params;
}

bool JSONBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The bytes of each element of a line that is one JSON array, as written:
// written again, a number may read as another type ("1e17" as an integer).
std::vector<std::string_view> ElementBytes(std::string_view line) {
  std::vector<std::string_view> elements;
  size_t i = line.find('[') + 1;
  size_t start = i;
  int depth = 0;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char c = line[i];
    if (quoted) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        quoted = false;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == '[' || c == '{') {
      ++depth;
    } else if (depth > 0 && (c == ']' || c == '}')) {
      --depth;
    } else if (depth == 0 && (c == ',' || c == ']')) {
      std::string_view element = line.substr(start, i - start);
      while (!element.empty() && JSONBlank(element.front()))
        element.remove_prefix(1);
      while (!element.empty() && JSONBlank(element.back()))
        element.remove_suffix(1);
      // "[]" and "[ ]" have no element; a valid array has no empty one.
      if (c == ',' || !element.empty()) elements.push_back(element);
      if (c == ']') break;
      start = i + 1;
    }
  }
  return elements;
}

// A batch: its elements, each read as the same bytes alone on a line.
void CheckBatch(std::string_view line) {
  protocol::ParsedInput input = protocol::ParseInput(line);
  auto doc = json::ParseOrdered(line);
  bool is_array = doc.ok() && doc->is_array();
  if (input.batch != is_array) Broken("a batch that is no array, or an array that is no batch");
  if (!is_array) return;
  if (input.items.size() != doc->size()) Broken("a batch with another number of elements");
  protocol::ParsedLine refused = protocol::ParseMessage(line);
  if (refused.ok || refused.failure.error.code != protocol::kInvalidRequest)
    Broken("a batch read as one message");
  const std::vector<std::string_view> elements = ElementBytes(line);
  if (elements.size() != doc->size()) Broken("the elements' bytes are not the array's");
  for (size_t i = 0; i < input.items.size(); ++i) {
    protocol::ParsedLine single = protocol::ParseMessage(elements[i]);
    // An element that is itself an array is no message either way.
    if ((*doc)[i].is_array()) {
      if (input.items[i].ok || input.items[i].failure.error.code != protocol::kInvalidRequest)
        Broken("a nested array read as a message");
      continue;
    }
    if (!SameParse(input.items[i], single)) Broken("an element read otherwise than alone");
  }
}

void CheckLine(std::string_view line, const json::OrderedValue& schema) {
  CheckBatch(line);
  protocol::ParsedLine parsed = protocol::ParseMessage(line);
  bool is_json = json::ParseOrdered(line).ok();
  if (!parsed.ok) {
    int code = parsed.failure.error.code;
    if ((code == protocol::kParseError) == is_json)
      Broken("a parse error for JSON, or none for text that is not");
    if (code != protocol::kParseError && code != protocol::kInvalidRequest)
      Broken("an unexpected error code");
    if (parsed.failure.error.message.empty()) Broken("an error without a message");
    return;
  }
  if (!is_json) Broken("a message from text that is not JSON");
  const protocol::Message& m = parsed.message;
  bool has_id = !m.id.is_null();
  // A response may have a null id: the client's error about a line it could
  // not read.
  if ((m.kind == protocol::Message::Kind::kNotification && has_id) ||
      (m.kind == protocol::Message::Kind::kRequest && !has_id))
    Broken("a notification with an id, or a request without one");
  if (m.kind != protocol::Message::Kind::kResponse) {
    json::OrderedValue again = json::OrderedValue::object();
    again["jsonrpc"] = "2.0";
    if (has_id) again["id"] = m.id;
    again["method"] = m.method;
    if (!m.params.is_null()) again["params"] = m.params;
    auto text = json::Write(again);
    if (!text.ok()) Broken("a parsed message does not write");
    protocol::ParsedLine reparsed = protocol::ParseMessage(*text);
    if (!reparsed.ok || reparsed.message.kind != m.kind || reparsed.message.method != m.method ||
        !(reparsed.message.id == m.id) || !(reparsed.message.params == m.params)) {
      Broken("a message written again parses differently");
    }
    if (protocol::IdKey(m.id) != protocol::IdKey(reparsed.message.id)) Broken("the id key changed");
  }
  if (m.params.is_object()) {
    auto arguments = m.params.find("arguments");
    CheckArguments(schema, arguments != m.params.end() ? *arguments : m.params);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const json::OrderedValue schema = json::ParseOrdered(kArgumentsSchema).value();
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  while (!bytes.empty()) {
    size_t nl = bytes.find('\n');
    CheckLine(bytes.substr(0, nl), schema);
    if (nl == std::string_view::npos) break;
    bytes.remove_prefix(nl + 1);
  }
  return 0;
}
