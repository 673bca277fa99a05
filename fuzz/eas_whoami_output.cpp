// Feeds arbitrary bytes as the EAS tool's whoami output and error text: the
// status is always one of the four, a run without error is always signed
// in, and the summary is one non-empty line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "firstbuild/eas_auth.h"

namespace {

using namespace tamso;

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "eas_whoami_output: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  // The first NUL (if any) splits the output from the error text.
  size_t split = in.find('\0');
  std::string_view output = in.substr(0, split);
  std::optional<base::Error> err;
  if (split != std::string_view::npos) err = base::Error(std::string(in.substr(split + 1)));

  std::string status = firstbuild::classifyEASAuthPreflight(output, err);
  if (status != firstbuild::kEASAuthenticated && status != firstbuild::kEASNeedsLogin &&
      status != firstbuild::kEASTooling && status != firstbuild::kEASTransient)
    Broken("unknown status");
  if (firstbuild::classifyEASAuthPreflight(output, std::nullopt) != firstbuild::kEASAuthenticated)
    Broken("a run without error is not signed in");

  std::string summary = firstbuild::summarizeEASOutput(output, err);
  if (summary.empty()) Broken("empty summary");
  if (summary.find('\n') != std::string::npos && (!err || summary != err->text()))
    Broken("summary of the output spans lines");
  return 0;
}
