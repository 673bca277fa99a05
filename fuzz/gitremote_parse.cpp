// Feeds arbitrary text to the remote-URL and slug parsers. Beyond not
// crashing: a recognised remote has a non-empty owner and name without "/",
// removing user information is idempotent and never changes what a remote
// parses to.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "gitremote/gitremote.h"

namespace {
void check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "gitremote_parse: %s\n", what);
  std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace gr = tamso::gitremote;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  gr::ParsedRemote parsed = gr::ParseGithubRemote(text);
  if (parsed.Found) {
    check(!parsed.Slug.Owner.empty() && !parsed.Slug.Repo.empty(), "an empty owner or name");
    check(parsed.Slug.Owner.find('/') == std::string::npos &&
              parsed.Slug.Repo.find('/') == std::string::npos,
          "a slash in owner or name");
  }
  std::string redacted = gr::RedactRemote(text);
  check(gr::RedactRemote(redacted) == redacted, "redaction is not idempotent");
  gr::ParsedRemote again = gr::ParseGithubRemote(redacted);
  check(again.Found == parsed.Found && again.Slug.Owner == parsed.Slug.Owner &&
            again.Slug.Repo == parsed.Slug.Repo,
        "redaction changes the parsed remote");
  auto slug = gr::splitRepoSlug(text);
  if (slug.ok()) check(!slug->Owner.empty(), "an empty slug owner");
  return 0;
}
