// Feeds arbitrary bytes, split into pieces by its first bytes, to the UTF-8
// check the program gives Beast for text frames and to Beast's own: every
// write and the end of the message get the same verdict from both, and the
// whole text's verdict does not depend on the split.
#include <boost/beast/websocket/detail/utf8_checker.hpp>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/ws/beast_utf8_reference.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "websocket_utf8_check: %s\n", what);
  std::abort();
}

template <class C>
std::vector<bool> Verdicts(const uint8_t* p, size_t n, const std::vector<size_t>& sizes) {
  C checker;
  std::vector<bool> out;
  size_t at = 0;
  auto write = [&](size_t k) {
    bool ok = checker.write(p + at, k);
    out.push_back(ok);
    at += k;
    return ok;
  };
  for (size_t k : sizes) {
    if (!write(k < n - at ? k : n - at)) return out;
  }
  if (!write(n - at)) return out;
  out.push_back(checker.finish());
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte tells how many of the next ones are piece sizes.
  size_t count = data[0] % 8;
  if (size < 1 + count) return 0;
  std::vector<size_t> sizes(data + 1, data + 1 + count);
  const uint8_t* text = data + 1 + count;
  size_t n = size - 1 - count;

  using Ours = boost::beast::websocket::detail::utf8_checker;
  using Beast = tamso::platform::ws::ReferenceUtf8Checker;
  auto ours = Verdicts<Ours>(text, n, sizes);
  if (ours != Verdicts<Beast>(text, n, sizes)) Broken("the two checks disagree");
  auto whole = Verdicts<Ours>(text, n, {});
  if (ours.back() != whole.back()) Broken("the verdict depends on the split");
  return 0;
}
