// The checks of the tovra fuzz targets over the documents written from
// records: each equals the tree that the builders give, as printed; with
// saved screenshots, the collecting pass names the addresses that the tree
// walk over the built document meets, in its order, and the writing pass
// puts each path where the walk puts it.
#pragma once

#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "appgraph/screenshots.h"
#include "base/context.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "round_trip.h"

namespace tamso::fuzzing {

// The document written from records equals the built one as printed.
inline void StreamedTheSame(const char* target,
                            const std::function<void(base::json::Writer&)>& write,
                            const base::json::Value& built) {
  std::ostringstream sink;
  base::json::Writer w(sink, base::json::kIndented);
  write(w);
  auto closed = std::move(w).Close();
  auto written = base::json::Write(built, base::json::kIndented);
  if (!closed.ok() || !written.ok() || sink.str() != *written) {
    Broken(target, "a document written from records differs from its build");
  }
}

// walked: the member that the command saves the screenshots of, or null for
// the whole document.
inline void SavedTheSame(const char* target, const appgraph::ScreenshotDocument& write,
                         base::json::Value built, const char* walked) {
  using appgraph::ScreenshotPaths;
  base::json::Value& part = walked == nullptr ? built : built[walked];
  std::ostringstream nowhere;
  ScreenshotPaths collected;
  ScreenshotPaths walk;
  {
    base::json::Writer w(nowhere, base::json::kCompact);
    write(w, &collected);
    walk.Tree(w, part);
    (void)std::move(w).Close();
  }
  if (collected.addresses() != walk.addresses()) {
    Broken(target, "a document names other screenshots than the walk meets");
  }
  appgraph::ScreenshotMemo memo;
  for (const std::string& url : collected.addresses())
    memo.emplace(url, "/shots/" + std::to_string(memo.size()));
  // Every address is in the memo, so the walk downloads nothing; the
  // cancelled context fails any download it would start.
  auto [ctx, cancel] = base::WithCancel(base::Background());
  cancel();
  appgraph::ScreenshotMemo walked_memo = memo;
  if (!appgraph::materializeTovraScreenshotsValue(ctx, {.dir = "/nonexistent"}, part, walked_memo)
           .ok()) {
    Broken(target, "the walk meets a screenshot that the document does not name");
  }
  ScreenshotPaths saved(std::move(memo));
  std::ostringstream sink;
  base::json::Writer w(sink, base::json::kIndented);
  write(w, &saved);
  auto closed = std::move(w).Close();
  auto expected = base::json::Write(built, base::json::kIndented);
  if (!closed.ok() || !expected.ok() || sink.str() != *expected) {
    Broken(target, "a document written with saved screenshots differs from the walked build");
  }
}

}  // namespace tamso::fuzzing
