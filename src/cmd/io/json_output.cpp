/*
 * The encodeJSON overloads build the whole text in memory before writing it, so a value that fails
 * to encode prints nothing. streamJSON writes while the callback runs, so a failure can leave part
 * of a document behind. Both paths end the live progress line first.
 */
#include "cmd/io/json_output.h"

#include <ostream>

#include "base/json/writer.h"
#include "cli/standard_streams.h"
#include "ui/progress.h"

namespace tamso::cmd {

base::Status writeJSONText(std::string_view text) {
  ui::EndLiveLineBeforeDocument();
  return writeJSONText(cli::StandardDocumentOut(), text);
}

base::Status writeJSONText(std::ostream& out, std::string_view text) {
  out << text << std::flush;
  return base::Ok();
}

base::Status streamJSON(const std::function<void(base::json::Writer&)>& write) {
  ui::EndLiveLineBeforeDocument();
  std::ostream& out = cli::StandardDocumentOut();
  base::json::Writer w(out, base::json::kIndented);
  write(w);
  base::Status written = std::move(w).Close();
  // Flushed whatever Close returned, so output already produced goes out before a failure is
  // returned.
  out.flush();
  return written;
}

namespace {

template <class J>
base::Status write(const J& value) {
  std::string text = TAMSO_TRY(base::json::Write(value, base::json::kIndented));
  return writeJSONText(text);
}

}  // namespace

base::Status encodeJSON(const base::json::OrderedValue& value) {
  return write(value);
}
base::Status encodeJSON(const base::json::Value& value) {
  return write(value);
}

}  // namespace tamso::cmd
