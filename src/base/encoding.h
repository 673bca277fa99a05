// Digests, encodings and secure randomness.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::base {

// SHA-256 and SHA-1 digests (raw 32 / 20 bytes) and SHA-256 as lower-case hex.
// Sha256 of a document up to 1 MiB needs no OpenSSL.
std::string Sha256(std::string_view data);
std::string Sha1(std::string_view data);
std::string Sha256Hex(std::string_view data);

// Incremental SHA-256 for streamed data (OpenSSL's).
class Sha256Hasher {
 public:
  Sha256Hasher();
  ~Sha256Hasher();
  Sha256Hasher(const Sha256Hasher&) = delete;
  Sha256Hasher& operator=(const Sha256Hasher&) = delete;
  void Update(std::string_view data);
  // The raw 32-byte digest; the hasher then starts a new message.
  std::string Finish();

 private:
  void* ctx_;
};

std::string HexEncode(std::string_view data);  // lower case
std::optional<std::string> HexDecode(std::string_view hex);

enum class Base64Alphabet { kStd, kURL };
// Padded unless `raw` (Go's StdEncoding, URLEncoding, RawStdEncoding, RawURLEncoding).
std::string Base64Encode(std::string_view data, Base64Alphabet alphabet = Base64Alphabet::kStd,
                         bool raw = false);
// The same text appended to out.
void AppendBase64(std::string& out, std::string_view data,
                  Base64Alphabet alphabet = Base64Alphabet::kStd, bool raw = false);
// The length of the text of n bytes.
size_t Base64Length(size_t n, bool raw = false);
// Writes the text at out, which has room for Base64Length(data.size(), raw)
// characters; returns the end of what it wrote.
char* WriteBase64(char* out, std::string_view data, Base64Alphabet alphabet = Base64Alphabet::kStd,
                  bool raw = false);
std::optional<std::string> Base64Decode(std::string_view text,
                                        Base64Alphabet alphabet = Base64Alphabet::kStd,
                                        bool raw = false);

// Cryptographically secure random bytes (OpenSSL). Aborts only if the system
// generator is unusable.
std::string RandomBytes(size_t n);
// n random bytes written as 2n lower-case hex digits.
std::string RandomHex(size_t n);
// n random bytes as raw URL-safe Base64.
std::string RandomURLToken(size_t n);

}  // namespace tamso::base
