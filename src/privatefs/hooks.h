// Test seam of the privatefs package: runs between the inspection of a
// component and its opening, so a test can swap the component meanwhile.
#pragma once

#include <functional>
#include <string_view>

namespace tamso::privatefs::detail {

void SetAfterInspectHook(std::function<void(std::string_view component)> hook);

}  // namespace tamso::privatefs::detail
