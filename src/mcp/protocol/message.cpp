#include "mcp/protocol/message.h"

#include <optional>
#include <utility>

#include "base/json/writer.h"
#include "base/text.h"

namespace tamso::mcp::protocol {
namespace json = base::json;

namespace {

ParsedLine FailedLine(int code, std::string message, json::OrderedValue id = nullptr) {
  ParsedLine out;
  out.failure.error = WireError{code, std::move(message)};
  out.failure.id = std::move(id);
  return out;
}

bool ValidId(const json::OrderedValue& id) {
  return id.is_string() || id.is_number_integer() || id.is_number_unsigned();
}

// Whether a string id may stand for bytes that were not valid UTF-8: the
// parser reads those as U+FFFD, so an answer would go out under another id.
bool MendedId(const json::OrderedValue& id, bool line_is_utf8) {
  return !line_is_utf8 && id.is_string() &&
         id.get_ref<const std::string&>().find("\xEF\xBF\xBD") != std::string::npos;
}

// The id to answer a line that does not parse with: a request's id, when
// the line is JSON whose numbers only are out of range (a parse keeping
// every number as its text reads it). Null otherwise, and for notifications
// and responses, which are never answered with their own id.
json::OrderedValue RecoverableId(std::string_view line) {
  auto raw = json::ParseOrdered(line, {.exact_numbers = true});
  if (!raw.ok() || !raw->is_object() || !raw->contains("method")) return nullptr;
  auto id = raw->find("id");
  if (id == raw->end()) return nullptr;
  std::optional<std::string_view> text = json::RawNodeText(*id);
  if (text) {
    auto number = json::ParseOrdered(*text);
    if (number.ok() && ValidId(*number)) return std::move(*number);
    return nullptr;
  }
  return ValidId(*id) && !MendedId(*id, base::text::ValidUTF8(line)) ? *id
                                                                     : json::OrderedValue(nullptr);
}

// One JSON value that parsed as a message or why it is none.
ParsedLine MessageOf(json::OrderedValue& doc, bool line_is_utf8) {
  if (!doc.is_object()) return FailedLine(kInvalidRequest, "invalid request: not a JSON object");

  json::OrderedValue id = nullptr;
  bool has_id = false;
  auto given_id = doc.find("id");
  if (given_id != doc.end() && !given_id->is_null()) {
    if (!ValidId(*given_id))
      return FailedLine(kInvalidRequest, "invalid request: id must be a string or an integer");
    if (MendedId(*given_id, line_is_utf8))
      return FailedLine(kInvalidRequest, "invalid request: id must be valid UTF-8");
    id = *given_id;
    has_id = true;
  }
  auto version = doc.find("jsonrpc");
  if (version == doc.end() || !version->is_string() || *version != "2.0") {
    return FailedLine(kInvalidRequest, "invalid request: jsonrpc must be \"2.0\"", std::move(id));
  }

  ParsedLine out;
  auto method = doc.find("method");
  if (method == doc.end()) {
    // A response; one with a null id is the client's error about a line it
    // could not read, and needs no answer either.
    if (given_id != doc.end() && (doc.contains("result") || doc.contains("error"))) {
      out.ok = true;
      out.message.kind = Message::Kind::kResponse;
      out.message.id = std::move(id);
      return out;
    }
    return FailedLine(kInvalidRequest, "invalid request: no method", std::move(id));
  }
  // A null id is a request id all the same (JSON-RPC 2.0), one MCP does not
  // allow: the request is refused, and answered.
  if (given_id != doc.end() && given_id->is_null()) {
    return FailedLine(kInvalidRequest, "invalid request: id must be a string or an integer");
  }
  if (!method->is_string()) {
    return FailedLine(kInvalidRequest, "invalid request: method must be a string", std::move(id));
  }
  json::OrderedValue params = nullptr;
  if (auto it = doc.find("params"); it != doc.end() && !it->is_null()) {
    if (!it->is_object() && !it->is_array()) {
      return FailedLine(kInvalidRequest, "invalid request: params must be an object or an array",
                        std::move(id));
    }
    params = std::move(*it);
  }
  out.ok = true;
  out.message.kind = has_id ? Message::Kind::kRequest : Message::Kind::kNotification;
  out.message.id = std::move(id);
  out.message.method = method->get<std::string>();
  out.message.params = std::move(params);
  return out;
}

}  // namespace

ParsedInput ParseInput(std::string_view line) {
  ParsedInput out;
  auto parsed = json::ParseOrdered(line);
  if (!parsed.ok()) {
    out.single =
        FailedLine(kParseError, "parse error: " + parsed.error().text(), RecoverableId(line));
    return out;
  }
  json::OrderedValue& doc = *parsed;
  const bool line_is_utf8 = base::text::ValidUTF8(line);
  if (!doc.is_array()) {
    out.single = MessageOf(doc, line_is_utf8);
    return out;
  }
  out.batch = true;
  out.items.reserve(doc.size());
  for (json::OrderedValue& item : doc)
    out.items.push_back(MessageOf(item, line_is_utf8));
  return out;
}

ParsedLine ParseMessage(std::string_view line) {
  ParsedInput input = ParseInput(line);
  if (input.batch) return FailedLine(kInvalidRequest, "invalid request: batches are not supported");
  return std::move(input.single);
}

std::string IdKey(const json::OrderedValue& id) {
  auto text = json::Write(id);
  return text.ok() ? *text : std::string();
}

}  // namespace tamso::mcp::protocol
