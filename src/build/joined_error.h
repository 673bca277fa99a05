// One error value made of several causes: its text is theirs on separate
// lines; the first cause stays reachable through the chain and every cause
// through the JoinedError payload.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/error.h"

namespace tamso::build {

struct JoinedError {
  std::vector<base::Error> causes;
  std::string Text() const;
};

// The join of the non-empty causes; nothing when every cause is empty, the
// cause itself when only one is set.
std::optional<base::Error> joinErrors(std::vector<std::optional<base::Error>> causes);

// The error of a Status, or nothing.
inline std::optional<base::Error> errorOf(const base::Status& s) {
  if (s.ok()) return std::nullopt;
  return s.error();
}

}  // namespace tamso::build
