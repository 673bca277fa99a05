// One JSON document on standard output (cli::StandardDocumentOut). A write
// that fails is reported by the command framework when the command ends.
#pragma once

#include <functional>
#include <iosfwd>
#include <string_view>

#include "base/error.h"
#include "base/json/value.h"

namespace tamso::base::json {
class Writer;
}

namespace tamso::cmd {

// The value indented by two spaces, "<", ">" and "&" escaped, then a line
// feed, on standard output.
base::Status encodeJSON(const base::json::OrderedValue& value);
base::Status encodeJSON(const base::json::Value& value);

// The document that write produces, laid out as encodeJSON lays it out, on
// standard output as it is produced; a value that fails fails it.
base::Status streamJSON(const std::function<void(base::json::Writer&)>& write);

// Writes an encoded document to standard output, on a line of its own when a
// live progress line shares the terminal (ui::EndLiveLineBeforeDocument).
base::Status writeJSONText(std::string_view text);
// The same on out (a command's output stream).
base::Status writeJSONText(std::ostream& out, std::string_view text);

}  // namespace tamso::cmd
