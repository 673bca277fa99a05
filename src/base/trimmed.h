// TrimSpace as a string of its own, for the many callers that keep the result.
#pragma once

#include <string>
#include <string_view>

namespace tamso::base::text {

std::string Trimmed(std::string_view s);

}  // namespace tamso::base::text
