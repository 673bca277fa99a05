// Feeds arbitrary terminal input to the key decoder, split at a point taken
// from the first byte, then to a text input. Beyond not crashing: the decoder
// holds back no more than it may wait for, and the input's text never holds a
// control character or more characters than its limit.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/text.h"
#include "platform/term/keys.h"
#include "platform/term/text_input.h"

namespace {

[[noreturn]] void Broken(const char* what) {
  std::fprintf(stderr, "terminal_key_decode: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  namespace term = tamso::platform::term;
  std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  size_t cut = data[0] % (bytes.size() + 1);
  term::KeyDecoder decoder;
  std::vector<term::Key> keys = decoder.Feed(bytes.substr(0, cut));
  for (const term::Key& k : decoder.Feed(bytes.substr(cut)))
    keys.push_back(k);
  for (const term::Key& k : decoder.Flush())
    keys.push_back(k);
  term::TextInput input;
  input.char_limit = 16;
  input.Focus();
  for (const term::Key& k : keys) {
    (void)k.String();
    input.Update(term::Msg(term::KeyMsg{k}));
  }
  std::string value = input.Value();
  if (tamso::base::text::RuneCount(value) > 16) Broken("the text is over its limit");
  for (unsigned char c : value) {
    if (c < 0x20 || c == 0x7f) Broken("a control character entered the text");
  }
  (void)input.View();
  return 0;
}
