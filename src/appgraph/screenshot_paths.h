// The saved screenshots of one document, for the two passes of its writer
// (document_writers.h): the first collects the addresses in the order a walk
// of the document meets them, the second writes each one's local path beside
// it.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/forward.h"

namespace tamso::base::json {
class Writer;
}

namespace tamso::appgraph {

using Value = base::json::Value;

// Address -> local path, for one document.
using ScreenshotMemo = std::map<std::string, std::string, std::less<>>;

// Whether a "screenshot_url" value names a screenshot to save: a non-empty
// string.
bool namesTovraScreenshot(const Value& url);

// An object that names a screenshot (a non-empty "screenshot_url") gets
// "local_screenshot_path" in its key order, in place of one it had; the walk
// meets an object's own address before those of its members, the members in
// key order, and not the replaced member's.
class ScreenshotPaths {
 public:
  // The pass that collects the addresses.
  ScreenshotPaths() = default;
  // The pass that writes the paths.
  explicit ScreenshotPaths(ScreenshotMemo saved) : collecting_(false), saved_(std::move(saved)) {}

  // An object written member by member starts, with its "screenshot_url"
  // (null when it has none).
  void Meet(const Value& url);
  // The path that goes beside a named address ("" while collecting).
  std::string_view PathOf(const Value& url) const;
  // A value written as it came.
  void Tree(base::json::Writer& w, const Value& value);

  // The addresses met so far, in order, repeats included.
  const std::vector<std::string>& addresses() const { return addresses_; }

 private:
  void Collect(const Value& value);
  void Write(base::json::Writer& w, const Value& value) const;
  const std::string* Saved(const Value& url) const;

  bool collecting_ = true;
  std::vector<std::string> addresses_;
  ScreenshotMemo saved_;
};

}  // namespace tamso::appgraph
