// A declared record as one indented JSON document on standard output.
#pragma once

#include <string>

#include "base/json/codec.h"
#include "base/json/writer.h"
#include "cmd/io/json_output.h"

namespace tamso::cmd {

// Two-space indentation, "<", ">" and "&" escaped, a final line feed.
template <class T>
base::Status encodeRecordJSON(const T& record) {
  std::string text = TAMSO_TRY(base::json::Encode(record, base::json::kIndented));
  return writeJSONText(text);
}

}  // namespace tamso::cmd
