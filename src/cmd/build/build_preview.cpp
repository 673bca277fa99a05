// The simulator preview link of an uploaded build.
#include <fmt/format.h>

#include "base/text.h"
#include "base/url.h"
#include "cmd/build/build_upload.h"
#include "config/base_urls.h"
#include "ui/ui.h"

namespace tamso::cmd {

// Builds the launch link for an uploaded build, which applyUploadPreview prints and returns on
// request; a blank build id yields an empty string, meaning no link.
std::string buildPreviewURL(bool dev_mode, std::string_view build_id) {
  std::string id(base::text::TrimSpace(build_id));
  if (id.empty()) return "";
  std::string base = config::GetAppURL(dev_mode);
  // Drops trailing slashes so the path appended below does not start with a double one.
  while (!base.empty() && base.back() == '/')
    base.pop_back();
  return base + "/sessions/launch?buildId=" + base::url::QueryEscape(id);
}

std::string applyUploadPreview(bool requested, bool dev_mode, std::string_view build_id) {
  if (!requested) return "";
  std::string link = buildPreviewURL(dev_mode, build_id);
  if (!link.empty()) ui::PrintLink("Preview", link);
  return link;
}

}  // namespace tamso::cmd
