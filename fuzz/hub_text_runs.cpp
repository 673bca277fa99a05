// Feeds arbitrary bytes, read as a width and a service text, to the hub's
// command-aware wrapping. Beyond not crashing: the runs make up the text, the
// words come out in order and whole, no line holds a line feed, and a
// command that fits stays on one line.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/term/width.h"
#include "tui/layout.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "hub_text_runs: %s\n", what);
  std::abort();
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n'))
      ++i;
    size_t end = i;
    while (end < text.size() && text[end] != ' ' && text[end] != '\t' && text[end] != '\n')
      ++end;
    if (end > i) out.emplace_back(text.substr(i, end - i));
    i = end;
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tamso;
  if (size == 0) return 0;
  int width = data[0] % 120;
  std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<tui::hubTextRun> runs = tui::quotedCommandRuns(text, 0);
  std::string joined;
  for (const tui::hubTextRun& run : runs)
    joined += run.text;
  if (joined != text) Broken("the runs do not make up the text");

  auto lines = tui::wrapHubRuns(runs, width);
  std::vector<std::string> laid_out;
  for (const std::string& line : tui::hubRunLines(lines)) {
    if (line.find('\n') != std::string::npos) Broken("a line holds a line feed");
    std::vector<std::string> line_words = words(line);
    laid_out.insert(laid_out.end(), line_words.begin(), line_words.end());
  }
  if (laid_out != words(text)) Broken("the words changed on the way");
  for (const tui::hubTextRun& run : runs) {
    if (!run.command || width <= 0 || platform::term::StringWidth(run.text) > width) continue;
    bool whole = false;
    for (const std::string& line : tui::hubRunLines(lines))
      whole = whole || line.find(run.text) != std::string::npos;
    if (!whole) Broken("a command that fits was broken");
  }
  return 0;
}
