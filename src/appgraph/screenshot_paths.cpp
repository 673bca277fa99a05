/*
 * Gathers the screenshot addresses of a document in one pass and puts the saved paths beside them
 * in another. The constructor fixes the pass: a default object collects into addresses_, one made
 * from a memo looks paths up in saved_ and collects nothing. Objects written member by member use
 * Meet and PathOf, whole values go through Tree.
 */
#include "appgraph/screenshot_paths.h"

#include "base/json/value.h"
#include "base/json/writer.h"

namespace tamso::appgraph {

namespace {

constexpr std::string_view kLocalPath = "local_screenshot_path";

const Value* ownAddress(const Value& object) {
  auto url = object.find("screenshot_url");
  return url != object.end() && namesTovraScreenshot(*url) ? &*url : nullptr;
}

}  // namespace

bool namesTovraScreenshot(const Value& url) {
  return url.is_string() && !url.get_ref<const std::string&>().empty();
}

void ScreenshotPaths::Meet(const Value& url) {
  if (collecting_ && namesTovraScreenshot(url)) {
    addresses_.push_back(url.get<std::string>());
  }
}

// Null also covers an address that has no saved path; such an object is then written without a
// local path.
const std::string* ScreenshotPaths::Saved(const Value& url) const {
  if (collecting_ || !namesTovraScreenshot(url)) return nullptr;
  auto it = saved_.find(url.get_ref<const std::string&>());
  return it == saved_.end() ? nullptr : &it->second;
}

std::string_view ScreenshotPaths::PathOf(const Value& url) const {
  const std::string* path = Saved(url);
  return path == nullptr ? std::string_view() : std::string_view(*path);
}

void ScreenshotPaths::Tree(base::json::Writer& w, const Value& value) {
  if (!collecting_) return Write(w, value);
  Collect(value);
  // The collecting pass writes nowhere; the writer only needs a value.
  w.Null();
}

void ScreenshotPaths::Collect(const Value& value) {
  if (value.is_array()) {
    for (const Value& item : value)
      Collect(item);
    return;
  }
  if (!value.is_object()) return;
  const Value* own = ownAddress(value);
  if (own != nullptr) addresses_.push_back(own->get<std::string>());
  for (auto it = value.begin(); it != value.end(); ++it) {
    // This member will be replaced on writing, so addresses inside it are not wanted. The address
    // itself comes by again as a member, but a plain string adds nothing.
    if (own != nullptr && it.key() == kLocalPath) continue;
    Collect(it.value());
  }
}

void ScreenshotPaths::Write(base::json::Writer& w, const Value& value) const {
  if (value.is_array()) {
    w.BeginArray();
    for (const Value& item : value)
      Write(w, item);
    w.EndArray();
    return;
  }
  if (!value.is_object()) return w.Tree(value);
  const Value* own = ownAddress(value);
  const std::string* path = own == nullptr ? nullptr : Saved(*own);
  // Starts out true when there is no path, which turns the insertion off.
  bool placed = path == nullptr;
  w.BeginObject();
  for (auto it = value.begin(); it != value.end(); ++it) {
    // Relies on the members coming in ascending key order. With "id", "name" and "screenshot_url",
    // the path goes in before "name". A member already under this key is skipped, so the key is
    // not written twice.
    if (!placed && std::string_view(it.key()) >= kLocalPath) {
      w.Key(kLocalPath);
      w.String(*path);
      placed = true;
      if (it.key() == kLocalPath) continue;
    }
    w.Key(it.key());
    Write(w, it.value());
  }
  if (!placed) {
    w.Key(kLocalPath);
    w.String(*path);
  }
  w.EndObject();
}

}  // namespace tamso::appgraph
