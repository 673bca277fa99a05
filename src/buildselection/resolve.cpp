/*
 * Picks a build by walking the listing page by page and comparing each build's recorded branch
 * with the wanted one. The first build of page one is kept as the fallback while the search goes
 * on. The branch comes from the caller or from running git in a work directory, and an empty one
 * skips the search. The result relies on the client listing builds newest first, since nothing is
 * sorted here.
 */
#include "buildselection/resolve.h"

#include <fmt/format.h>

#include "base/gotext.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "buildselection/metadata_fields.h"
#include "platform/proc/proc.h"

namespace tamso::buildselection {

namespace proc = platform::proc;

namespace {

// Bounds the walk even if the service keeps reporting another page: 500 pages of 100 make at most
// 50,000 builds examined.
constexpr int kMaxPages = 500;
constexpr int kPageSize = 100;

}  // namespace

// An explicit has_next wins; otherwise the page counts decide, and without a total there is no
// next page. The page number in the reply counts too: with 3 pages in total, a request for page 3
// answered as page 2 still has a next one.
bool hasNextBuildVersionsPage(const api::BuildVersionsPage& page, int requested) {
  if (page.has_next) return true;
  if (page.total_pages <= 0) return false;
  return requested < page.total_pages || (page.page > 0 && page.page < page.total_pages);
}

base::Result<BuildVersionSelection> SelectPreferredBuildVersionForBranch(
    const base::Context& ctx, const ResolverClient& client, std::string_view appID,
    std::string_view branch) {
  std::string app = base::text::Trimmed(appID);
  std::string wanted = base::text::Trimmed(branch);
  std::optional<api::BuildVersion> latest;
  for (int page_no = 1; page_no <= kMaxPages; ++page_no) {
    auto page = client.ListBuildVersionsPage(ctx, app, page_no, kPageSize);
    if (!page.ok()) return std::move(page).error();
    if (page->items.empty()) {
      // An empty first page means the app has no builds, which is a success with no Build, not an
      // error. An empty later page just ends the search.
      if (page_no == 1) return BuildVersionSelection{};
      break;
    }
    if (page_no == 1) {
      // Copied, because page is gone after this turn of the loop while the fallback may be needed
      // much later.
      latest = page->items.front();
      // Without a branch to look for, the latest build is the plain answer, so it carries no
      // warning.
      if (wanted.empty()) {
        return BuildVersionSelection{std::move(latest), std::string(kSourceLatest), {}};
      }
    }
    for (const api::BuildVersion& item : page->items) {
      std::string item_branch = base::text::Trimmed(ExtractBranch(item.metadata));
      // The comparison is case-sensitive, and builds without a recorded branch never match.
      if (!item_branch.empty() && item_branch == wanted) {
        return BuildVersionSelection{item, "branch:" + wanted, {}};
      }
    }
    if (!hasNextBuildVersionsPage(*page, page_no)) break;
  }
  if (!latest) return BuildVersionSelection{};
  return BuildVersionSelection{
      std::move(latest),
      std::string(kSourceLatest),
      {fmt::format("No builds found for current branch {}; using latest available build instead.",
                   base::Quote(wanted))}};
}

base::Result<BuildVersionSelection> SelectPreferredBuildVersion(const base::Context& ctx,
                                                                const ResolverClient& client,
                                                                std::string_view appID,
                                                                const std::string& workDir) {
  return SelectPreferredBuildVersionForBranch(ctx, client, appID, CurrentBranch(workDir));
}

std::string CurrentBranch(const std::string& workDir) {
  if (base::text::Trimmed(workDir).empty()) return "";
  proc::Command cmd =
      proc::MakeCommand({"git", "-C", workDir, "rev-parse", "--abbrev-ref", "HEAD"});
  // With no input and discarded error output, git can neither read from the user's terminal nor
  // write its complaints there.
  cmd.stdin_from = proc::Input::Null();
  cmd.stderr_to = proc::Output::Null();
  auto run = proc::Run(base::Background(), cmd);
  if (!run.ok() || !run->success()) return "";
  std::string branch = base::text::Trimmed(run->stdout_text);
  // For a detached HEAD git prints the word HEAD instead of a branch name.
  if (base::text::EqualFold(branch, "HEAD")) return "";
  return branch;
}

std::string ExtractBranch(const base::json::Object& metadata) {
  if (metadata.empty()) return "";
  for (const char* nested : {"git", "source_metadata"}) {
    if (const base::json::Value* m = toStringMap(metadata, nested)) {
      // A nested object without a usable branch doesn't end the search; the next place is tried.
      if (std::string b = readString(*m, "branch"); !b.empty()) return b;
    }
  }
  return readString(metadata, "branch");
}

}  // namespace tamso::buildselection
