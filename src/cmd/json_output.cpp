#include "cmd/json_output.h"

#include <iostream>

#include "base/json/writer.h"

namespace tamso::cmd {

namespace {

template <class J>
base::Status write(const J& value) {
  std::string text = TAMSO_TRY(base::json::Write(value, base::json::kIndented));
  std::cout << text << std::flush;
  return base::Ok();
}

}  // namespace

base::Status encodeJSON(const base::json::OrderedValue& value) { return write(value); }
base::Status encodeJSON(const base::json::Value& value) { return write(value); }

}  // namespace tamso::cmd
