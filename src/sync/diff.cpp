// The local-remote diff: a greedy line diff of the two JSON renderings with
// fixed windows (3 lines of context, 10 lines of look-ahead, 6 equal pairs
// to close a hunk).
#include <fmt/format.h>

#include "api/tests.h"
#include "api/tests_service.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/text_split.h"
#include "sync/sync.h"

namespace tamso::sync {

namespace {

constexpr size_t kContext = 3;
constexpr size_t kLookAhead = 10;
// Must not be less than kContext, because closing a hunk reads that many pairs without checking
// them again. At twice kContext, the lines that close one hunk never reappear as the leading
// context of the next.
constexpr size_t kCloseRun = 6;

// Starts are 1-based, as printed in the "@@" header. Each line already carries its prefix: a
// space, "-" or "+".
struct hunk {
  size_t localStart = 0;
  size_t localCount = 0;
  size_t remoteStart = 0;
  size_t remoteCount = 0;
  std::vector<std::string> lines;
};

std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  for (std::string_view line : base::text::SplitLines(text))
    out.emplace_back(line);
  return out;
}

constexpr base::json::WriteOptions kDiffLayout{.indent = true};

}  // namespace

bool containsLine(const std::vector<std::string>& lines, size_t from, const std::string& target,
                  size_t look_ahead) {
  for (size_t k = 0; k < look_ahead && from + k < lines.size(); ++k) {
    if (lines[from + k] == target) return true;
  }
  return false;
}

// Walks both texts with one index each. Local lines a, b, c against remote a, c give the header
// "@@ -1,3 +1,2 @@" and the lines " a", "-b", " c". Equal texts give an empty string, without even
// the file headers.
std::string generateSimpleDiff(const std::string& local, const std::string& remote) {
  if (local == remote) return "";
  const std::vector<std::string> L = splitLines(local);
  const std::vector<std::string> R = splitLines(remote);
  const size_t nL = L.size();
  const size_t nR = R.size();

  std::vector<hunk> hunks;
  std::optional<hunk> cur;
  // Must be called only while a hunk is open; a context line counts on both sides.
  auto context = [&](const std::string& line) {
    cur->lines.push_back(" " + line);
    ++cur->localCount;
    ++cur->remoteCount;
  };

  size_t i = 0;
  size_t j = 0;
  while (i < nL || j < nR) {
    if (i < nL && j < nR && L[i] == R[j]) {
      if (cur) context(L[i]);
      ++i;
      ++j;
    } else {
      if (!cur) {
        const size_t start = i >= kContext ? i - kContext : 0;
        cur = hunk{};
        cur->localStart = start + 1;
        cur->remoteStart = (j >= kContext ? j - kContext : 0) + 1;
        for (size_t k = start; k < i; ++k)
          context(L[k]);
      }
      // A local line is removed unless it turns up in the next remote lines; if it does, remote
      // lines are added until the two meet. The test of j comes first because nR - j would wrap
      // round for a larger j, and because the other branch needs a remote line to read.
      if (i < nL && (j >= nR || !containsLine(R, j, L[i], std::min(kLookAhead, nR - j)))) {
        cur->lines.push_back("-" + L[i]);
        ++cur->localCount;
        ++i;
      } else {
        cur->lines.push_back("+" + R[j]);
        ++cur->remoteCount;
        ++j;
      }
    }
    if (cur && i < nL && j < nR) {
      // The bounds are checked before the pairs, so a run cut short by the end of either text
      // leaves the hunk open.
      bool run = i + kCloseRun <= nL && j + kCloseRun <= nR;
      for (size_t k = 0; run && k < kCloseRun; ++k)
        run = L[i + k] == R[j + k];
      if (run) {
        for (size_t k = 0; k < kContext; ++k)
          context(L[i + k]);
        i += kContext;
        j += kContext;
        hunks.push_back(std::move(*cur));
        cur.reset();
      }
    }
  }
  if (cur) hunks.push_back(std::move(*cur));

  std::string out = "--- local\n+++ remote\n";
  for (const hunk& h : hunks) {
    out += fmt::format("@@ -{},{} +{},{} @@\n", h.localStart, h.localCount, h.remoteStart,
                       h.remoteCount);
    for (const std::string& line : h.lines) {
      out += line;
      out += '\n';
    }
  }
  return out;
}

// Both local checks come before the request, so an unknown or unlinked alias costs no call to the
// service.
base::Result<std::string> Resolver::GetDiff(const base::Context& ctx,
                                            const std::string& alias) const {
  auto it = localTests.find(alias);
  if (it == localTests.end()) return base::Error("local test not found: " + alias);
  const config::LocalTest& local = it->second;
  if (local.Meta.RemoteID.empty()) return base::Error("no remote ID for test: " + alias);
  auto remote = TAMSO_TRY(services.tests.GetTest(ctx, local.Meta.RemoteID));
  // Only the blocks are compared. Both sides are written with the same layout, so that a
  // difference in indentation alone does not show up as a change.
  auto local_text = base::json::Encode(local.Test.Blocks, kDiffLayout);
  if (!local_text.ok()) {
    return base::Error::Wrap("failed to marshal local test blocks", local_text.error());
  }
  auto remote_text = base::json::Write(remote.tasks, kDiffLayout);
  if (!remote_text.ok()) {
    return base::Error::Wrap("failed to marshal remote test tasks", remote_text.error());
  }
  return generateSimpleDiff(*local_text, *remote_text);
}

}  // namespace tamso::sync
