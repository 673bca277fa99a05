// The checks of the tovra fuzz targets over the documents written from
// records: each equals the tree that the builders give, as printed. With
// saved screenshots: the collecting pass names the same addresses, in the
// same order and with the same repeats, as ScreenshotPaths' own collecting
// walk over the built document (or its saved member); the download walk
// over the built document, given a memo that already holds every collected
// address, meets no other address (its own order is not observed); and the
// writing pass with those paths equals the document that walk leaves, as
// printed.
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
  // The collecting pass of the writer and ScreenshotPaths' walk over the
  // built part, each into a writer of its own that goes nowhere.
  ScreenshotPaths collected;
  {
    std::ostringstream nowhere;
    base::json::Writer w(nowhere, base::json::kCompact);
    write(w, &collected);
    (void)std::move(w).Close();
  }
  ScreenshotPaths walk;
  {
    std::ostringstream nowhere;
    base::json::Writer w(nowhere, base::json::kCompact);
    walk.Tree(w, part);
    (void)std::move(w).Close();
  }
  if (collected.addresses() != walk.addresses()) {
    Broken(target, "a document names other screenshots than the collecting walk meets");
  }
  appgraph::ScreenshotMemo memo;
  for (const std::string& url : collected.addresses())
    memo.emplace(url, "/shots/" + std::to_string(memo.size()));
  // Every collected address is in the memo, so the download walk fetches
  // nothing; the cancelled context fails any download it would start, that
  // is any address the document does not name.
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
