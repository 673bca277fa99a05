// Feeds arbitrary text to init's readers of the user's own text: the
// .tamso/.gitignore merge and the --xcode-scheme entries with the scheme
// argument rewrite. Beyond not crashing: the merge keeps the user's text as
// its prefix and is idempotent; a parsed entry has a non-blank key and
// scheme; a rewritten command names the scheme quoted.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "build/xcode.h"
#include "projectinit/config_writer.h"
#include "projectinit/xcode_schemes.h"

namespace {
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "init_user_files: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace pi = tamso::projectinit;
  std::string_view text(reinterpret_cast<const char*>(data), size);

  std::string merged = pi::mergeInitGitignore(text);
  check(merged.starts_with(text) || text.find_first_not_of(" \t\r\n\f\v") == std::string_view::npos,
        "the user's lines were not kept");
  check(pi::mergeInitGitignore(merged) == merged, "merging twice changes the file");

  std::vector<std::string> entries;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    entries.emplace_back(text.substr(start, nl == std::string_view::npos ? text.npos : nl - start));
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  auto parsed = pi::parseXcodeSchemeOverrides(entries);
  if (parsed.ok()) {
    for (const auto& [key, scheme] : *parsed) {
      check(!key.empty() && !scheme.empty(), "an empty key or scheme");
      pi::replacedSchemeArguments out = pi::replaceXcodeSchemeArguments(text, scheme);
      if (out.matched) {
        check(out.command.find(tamso::build::ApplySchemeToCommand("-scheme *", scheme)) !=
                  std::string::npos,
              "the scheme is missing from the rewritten command");
      } else {
        check(out.command == text, "an unmatched command changed");
      }
    }
  }
  return 0;
}
