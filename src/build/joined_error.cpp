/*
 * Folds optional errors into at most one, copying those that are set, in order, into a payload
 * that joins their texts with line feeds.
 */
#include "build/joined_error.h"

namespace tamso::build {

std::string JoinedError::Text() const {
  std::string out;
  for (const auto& c : causes) {
    if (!out.empty()) out += "\n";
    out += c.text();
  }
  return out;
}

std::optional<base::Error> joinErrors(std::vector<std::optional<base::Error>> causes) {
  JoinedError joined;
  for (auto& c : causes) {
    if (c) joined.causes.push_back(*c);
  }
  if (joined.causes.empty()) return std::nullopt;
  if (joined.causes.size() == 1) return joined.causes.front();
  // Copied before joined is moved away.
  base::Error first = joined.causes.front();
  return base::Error::Of(std::move(joined), first);
}

}  // namespace tamso::build
