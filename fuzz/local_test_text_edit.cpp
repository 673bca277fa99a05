// Feeds arbitrary bytes as a local test file: the record it reads as is given
// a new name and new versions, and the in-place edit of the file's text, when
// it gives one, must read back as exactly that record.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "config/local_tests.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "local_test_text_edit: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto was = config::ParseLocalTest(text);
  if (!was.ok()) return 0;
  if (auto same = config::EditLocalTestText(text, *was); same && *same != text) {
    Broken("an edit without a change changed the text");
  }
  if (was->Meta.RemoteVersion == INT64_MAX) return 0;
  config::LocalTest renamed = *was;
  renamed.Test.Metadata.Name = size % 2 ? "check out: \"now\" #2" : "checkout2";
  renamed.Meta.RemoteVersion += 1;
  renamed.Meta.LocalVersion = renamed.Meta.RemoteVersion;
  auto edited = config::EditLocalTestText(text, renamed);
  if (!edited) return 0;
  auto back = config::ParseLocalTest(*edited);
  if (!back.ok()) Broken("the edited text does not read");
  if (!(*back == renamed)) Broken("the edited text reads as another record");
  return 0;
}
