/*
 * Writes JSON documents to standard output and turns a failed write into an error with the
 * system's reason where there is one. encodeJSON encodes fully before writing, while streamJSON
 * writes as its callback runs; both end in flushed.
 */
#include "cmd/json_output.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "base/json/writer.h"

namespace tamso::cmd {

base::Status writeJSONText(std::string_view text) {
  return writeJSONText(std::cout, text);
}

namespace {

// Flushes out after a write that began with errno cleared; a failed stream
// is cleared and its reason returned.
base::Status flushed(std::ostream& out) {
  out.flush();
  if (out.good()) return base::Ok();
  // Saved before the calls below can change it.
  const int err = errno;
  out.clear();
  return base::Error(std::string("failed to write JSON output") +
                     (err != 0 ? std::string(": ") + std::strerror(err) : std::string()));
}

}  // namespace

base::Status writeJSONText(std::ostream& out, std::string_view text) {
  // Without this, an errno left by an earlier call could be reported as the reason.
  errno = 0;
  out << text;
  return flushed(out);
}

base::Status streamJSON(const std::function<void(base::json::Writer&)>& write) {
  errno = 0;
  base::json::Writer w(std::cout, base::json::kIndented);
  write(w);
  base::Status written = std::move(w).Close();
  // When both the stream and the writer fail, the stream's error is returned and the writer's is
  // dropped.
  TAMSO_TRY(flushed(std::cout));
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
