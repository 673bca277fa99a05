// The hub's palette and the styles every hub screen draws with.
#pragma once

#include "platform/term/style.h"

namespace tamso::tui {

inline constexpr const char* purple = "#9D61FF";
inline constexpr const char* teal = "#14B8A6";
inline constexpr const char* red = "#EF4444";
inline constexpr const char* amber = "#F59E0B";
inline constexpr const char* green = "#22C55E";
inline constexpr const char* gray = "#6B7280";
inline constexpr const char* dimGray = "#9CA3AF";
inline constexpr const char* darkGray = "#374151";
inline constexpr const char* subtleBg = "#1F2937";

struct hubStyles {
  platform::term::Style titleStyle;
  platform::term::Style versionStyle;
  platform::term::Style headerBannerStyle;
  platform::term::Style sectionStyle;
  platform::term::Style activeSectionStyle;
  platform::term::Style selectedStyle;
  platform::term::Style selectedRowStyle;
  platform::term::Style normalStyle;
  platform::term::Style dimStyle;
  platform::term::Style successStyle;
  platform::term::Style errorStyle;
  platform::term::Style warningStyle;
  platform::term::Style runningStyle;
  platform::term::Style linkStyle;
  platform::term::Style helpStyle;
  platform::term::Style separatorStyle;
  platform::term::Style platformStyle;
  platform::term::Style filterPromptStyle;
  platform::term::Style metricValueStyle;
  platform::term::Style wowPositiveStyle;
  platform::term::Style wowNegativeStyle;
  platform::term::Style actionDescStyle;
};

// Built once from the palette; never changed.
const hubStyles& styles();

}  // namespace tamso::tui
