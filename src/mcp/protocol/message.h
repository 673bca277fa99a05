// One line of the client's input as a JSON-RPC 2.0 message: a request (a
// method and an id), a notification (a method, no id) or a response to a
// request of ours (an id, no method); or as a batch, a JSON array of them.
// Private to the protocol layer.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"
#include "mcp/protocol/server.h"

namespace tamso::mcp::protocol {

struct Message {
  enum class Kind { kRequest, kNotification, kResponse };
  Kind kind = Kind::kRequest;
  base::json::OrderedValue id;  // a string or a number; null for notifications
  std::string method;
  base::json::OrderedValue params;  // an object, an array, or null when absent
};

// A line that is not a message: the error to answer, and the id to answer it
// with (null when the line's id could not be read).
struct ParseFailure {
  WireError error;
  base::json::OrderedValue id;
};

struct ParsedLine {
  bool ok = false;
  Message message;
  ParseFailure failure;
};

// One line: a message, or a batch (a JSON array, empty or not) of elements
// each read as a message. Text that is not JSON is a parse error of the whole
// line; JSON that is not a message, an element too, an invalid request.
struct ParsedInput {
  ParsedLine single;  // when not a batch
  bool batch = false;
  std::vector<ParsedLine> items;  // the batch's elements, in order
};
ParsedInput ParseInput(std::string_view line);

// One line as one message; a batch is an invalid request.
ParsedLine ParseMessage(std::string_view line);

// The compact key of a request id, for the table of calls in flight: the
// id's JSON text, so that the number 1 and the string "1" stay apart.
std::string IdKey(const base::json::OrderedValue& id);

}  // namespace tamso::mcp::protocol
