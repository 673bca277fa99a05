// Line splitting of build output, fed whole, in every two-part split and
// byte by byte, so that terminators split across reads are covered.
#include "build/line_scanner.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::build {
namespace {

// One scanner takes all chunks, so what it remembers between reads is part of the test. Each line
// is copied, because the view passed to emit is only borrowed. Finish comes last and hands over a
// remainder that had no terminator.
std::vector<std::string> Scan(const std::vector<std::string_view>& chunks) {
  std::vector<std::string> lines;
  auto emit = [&lines](std::string_view l) { lines.emplace_back(l); };
  lineScanner s;
  for (std::string_view c : chunks)
    s.Feed(c, emit);
  s.Finish(emit);
  return lines;
}

struct ScanCase {
  std::string name;
  std::string input;
  std::vector<std::string> lines;
};

std::vector<ScanCase> ScanCases() {
  // The most content one line can hold, one byte below kMaxLine. Anything longer comes out in
  // pieces of this size: 3 * max_content + 1 bytes give three full pieces and a last "q".
  const size_t max_content = lineScanner::kMaxLine - 1;
  std::string full(max_content, 'x');
  return {
      {"mixed terminators", "one\rtwo\r\nthree", {"one", "two", "three"}},
      {"empty lines kept", "a\n\nb\n", {"a", "", "b"}},
      {"lone carriage returns", "\r\r", {"", ""}},
      {"carriage return last", "a\r", {"a"}},
      {"crlf last", "x\r\n", {"x"}},
      {"line feed then carriage return", "a\n\rb", {"a", "", "b"}},
      {"nothing", "", {}},
      {"remainder without terminator", "tail", {"tail"}},
      {"longest line whole", full + "\n" + "next", {full, "next"}},
      {"longest line with crlf", full + "\r\n", {full}},
      {"longer line in pieces", full + "yz\n", {full, "yz"}},
      {"very long line",
       std::string(3 * max_content + 1, 'q'),
       {std::string(max_content, 'q'), std::string(max_content, 'q'), std::string(max_content, 'q'),
        "q"}},
  };
}

TEST(LineScannerTest, WholeInput) {
  for (const ScanCase& c : ScanCases())
    EXPECT_EQ(Scan({c.input}), c.lines) << c.name;
}

TEST(LineScannerTest, EverySplitIntoTwoReads) {
  for (const ScanCase& c : ScanCases()) {
    // Long inputs are left out because every cut scans the whole input again, which grows with the
    // square of its size.
    if (c.input.size() > 64) continue;
    std::string_view in = c.input;
    // The cuts at 0 and at the end feed an empty chunk. A cut inside "\r\n" must still give one
    // line, not an extra empty one.
    for (size_t cut = 0; cut <= in.size(); ++cut)
      EXPECT_EQ(Scan({in.substr(0, cut), in.substr(cut)}), c.lines) << c.name << " cut " << cut;
  }
}

TEST(LineScannerTest, OneByteAtATime) {
  for (const ScanCase& c : ScanCases()) {
    // The views point into c.input, which outlives the scan.
    std::vector<std::string_view> bytes;
    for (size_t i = 0; i < c.input.size(); ++i)
      bytes.push_back(std::string_view(c.input).substr(i, 1));
    EXPECT_EQ(Scan(bytes), c.lines) << c.name;
  }
}

}  // namespace
}  // namespace tamso::build
