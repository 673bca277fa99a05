/*
 * Computes hashes, hex and base64 text, and random bytes. Base64 encoding works out the output
 * length first and then writes in place, taking large blocks with AVX2 where the processor has it
 * and the rest with a table loop. The decoders return nothing on malformed text. SHA-256 goes to
 * one of two libraries by input size, with the same 32-byte result. A failure in Digest or in the
 * random source ends the process.
 */
#include "base/encoding.h"

#include <openssl/evp.h>
#include <openssl/sha.h>
#include <sha2.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/cpu_features.h"

#if defined(__x86_64__) && (defined(__clang__) || defined(__GNUC__))
#include <immintrin.h>
#define TAMSO_BASE64_WIDE 1
#else
#define TAMSO_BASE64_WIDE 0
#endif

namespace tamso::base {

namespace {

constexpr char kLowerHex[] = "0123456789abcdef";

// A document up to this size is hashed in-process (libmd) in less time than
// loading OpenSSL takes, so a command that only hashes its configuration
// never loads the TLS library; a larger one goes to OpenSSL, whose SHA-256
// uses the processor's SHA instructions.
constexpr size_t kInProcessSha256Limit = size_t{1} << 20;
constexpr char kStdAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kURLAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

#if TAMSO_BASE64_WIDE
// Whole groups of 24 bytes as 32 characters each, 32 lanes at a time: each
// group of three bytes is spread over four lanes, the four 6-bit values are
// moved into place with two multiplies, and a lookup by value range turns
// them into letters. Stops while 28 bytes remain (each step reads 28 bytes);
// returns how many bytes it took.
__attribute__((target("avx2"))) size_t EncodeBase64Wide(const unsigned char* in, size_t n,
                                                        char* out, bool url) {
  // Each 32-bit lane gets its three bytes in the order 1, 0, 2, 1, so each 16-bit half holds all
  // the bits of two output values. The shuffle can't cross 128-bit halves, so the pattern is
  // repeated and the second load starts 12 bytes on.
  const __m256i spread = _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10,  //
                                          1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10);
  // What to add to a value for its letter, by range: A-Z, a-z, 0-9 (ten
  // ranges of one), then the two last letters of the alphabet.
  const char last0 = url ? '-' - 62 : '+' - 62;
  const char last1 = url ? '_' - 63 : '/' - 63;
  const __m256i offsets =
      _mm256_setr_epi8('A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, last0, last1, 0, 0,  //
                       'A', 'a' - 26, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52, '0' - 52,
                       '0' - 52, '0' - 52, '0' - 52, '0' - 52, last0, last1, 0, 0);
  size_t done = 0;
  // With n = 60, steps run at 0 and 24; then 12 bytes remain, the loop ends and 48 is returned.
  for (; n - done >= 28; done += 24, out += 32) {
    __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done));
    __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + done + 12));
    __m256i v =
        _mm256_shuffle_epi8(_mm256_inserti128_si256(_mm256_castsi128_si256(lo), hi, 1), spread);
    // The high half of a product acts as a right shift: multiplying by 0x0040 shifts by 10 and by
    // 0x0400 shifts by 6. This puts the first and third values in bytes 0 and 2 of the lane.
    __m256i ac = _mm256_mulhi_epu16(_mm256_and_si256(v, _mm256_set1_epi32(0x0fc0fc00)),
                                    _mm256_set1_epi32(0x04000040));
    // The low half of a product acts as a left shift, here by 4 and by 8, which puts the second
    // and fourth values in bytes 1 and 3.
    __m256i bd = _mm256_mullo_epi16(_mm256_and_si256(v, _mm256_set1_epi32(0x003f03f0)),
                                    _mm256_set1_epi32(0x01000010));
    __m256i values = _mm256_or_si256(ac, bd);
    // Turns a value into its index in offsets. The saturating subtraction gives 0 up to 51 and 1
    // to 12 above; the compare gives -1 above 25, so subtracting it adds one. Value 5 gets index
    // 0, 30 gets 1, 52 gets 2 and 63 gets 13.
    __m256i range = _mm256_subs_epu8(values, _mm256_set1_epi8(51));
    range = _mm256_sub_epi8(range, _mm256_cmpgt_epi8(values, _mm256_set1_epi8(25)));
    __m256i letters = _mm256_add_epi8(values, _mm256_shuffle_epi8(offsets, range));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), letters);
  }
  return done;
}

#endif

// OpenSSL reports the length through len, so one helper serves digests of different sizes: 32
// bytes for SHA-256, 20 for SHA-1.
std::string Digest(const EVP_MD* md, std::string_view data) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  if (EVP_Digest(data.data(), data.size(), out, &len, md, nullptr) != 1) {
    std::fputs("fatal: digest computation failed\n", stderr);
    std::abort();
  }
  return std::string(reinterpret_cast<const char*>(out), len);
}

// Gives -1 for a character that is no hex digit, which HexDecode turns into a failure.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Knows only the two symbols of the chosen alphabet: '-' is 62 under kURL and -1 under kStd.
int Base64Value(char c, Base64Alphabet alphabet) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (alphabet == Base64Alphabet::kStd) {
    if (c == '+') return 62;
    if (c == '/') return 63;
  } else {
    if (c == '-') return 62;
    if (c == '_') return 63;
  }
  return -1;
}

}  // namespace

std::string Sha256(std::string_view data) {
  if (data.size() > kInProcessSha256Limit) return Digest(EVP_sha256(), data);
  SHA2_CTX ctx;
  SHA256Init(&ctx);
  SHA256Update(&ctx, reinterpret_cast<const uint8_t*>(data.data()), data.size());
  uint8_t out[SHA256_DIGEST_LENGTH];
  SHA256Final(out, &ctx);
  return std::string(reinterpret_cast<const char*>(out), sizeof out);
}

std::string Sha1(std::string_view data) {
  return Digest(EVP_sha1(), data);
}

std::string Sha256Hex(std::string_view data) {
  return HexEncode(Sha256(data));
}

Sha256Hasher::Sha256Hasher() : ctx_(EVP_MD_CTX_new()) {
  if (ctx_ == nullptr ||
      EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(ctx_), EVP_sha256(), nullptr) != 1) {
    std::fputs("fatal: SHA-256 initialisation failed\n", stderr);
    std::abort();
  }
}

Sha256Hasher::~Sha256Hasher() {
  EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(ctx_));
}

void Sha256Hasher::Update(std::string_view data) {
  EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(ctx_), data.data(), data.size());
}

std::string Sha256Hasher::Finish() {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  auto* ctx = static_cast<EVP_MD_CTX*>(ctx_);
  EVP_DigestFinal_ex(ctx, out, &len);
  // Ready for a new message.
  EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
  return std::string(reinterpret_cast<const char*>(out), len);
}

std::string HexEncode(std::string_view data) {
  std::string out;
  out.reserve(data.size() * 2);
  for (char ch : data) {
    // Without the cast, a byte of 0x80 or above could be negative as a char and index before the
    // table.
    auto c = static_cast<unsigned char>(ch);
    out.push_back(kLowerHex[c >> 4]);
    out.push_back(kLowerHex[c & 0xF]);
  }
  return out;
}

std::optional<std::string> HexDecode(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    int hi = HexValue(hex[i]), lo = HexValue(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // For "4a", hi is 4 and lo is 10, which make 0x4A.
    out.push_back(static_cast<char>(hi << 4 | lo));
  }
  return out;
}

size_t Base64Length(size_t n, bool raw) {
  // For n = 5 the full group gives 4 characters and the two bytes left give 4 padded or 3 raw, so
  // 8 or 7 in all.
  const size_t rest = n % 3;
  return n / 3 * 4 + (rest == 0 ? 0 : raw ? rest + 1 : 4);
}

// Writes exactly Base64Length(data.size(), raw) characters from o on, without a terminator, and
// returns the position after the last. The caller must provide that room.
char* WriteBase64(char* o, std::string_view data, Base64Alphabet alphabet, bool raw) {
  const char* table = alphabet == Base64Alphabet::kStd ? kStdAlphabet : kURLAlphabet;
  const auto* in = reinterpret_cast<const unsigned char*>(data.data());
  size_t n = data.size();
#if TAMSO_BASE64_WIDE
  if (cpu::HasAVX2()) {
    // The count taken is a multiple of 24, so the loop below starts on a three-byte boundary.
    // After 48 bytes, o moves on by 64.
    size_t taken = EncodeBase64Wide(in, n, o, alphabet == Base64Alphabet::kURL);
    in += taken;
    o += taken / 3 * 4;
    n -= taken;
  }
#endif
  const size_t whole = n / 3;
  const size_t rest = n - whole * 3;
  for (size_t k = 0; k < whole; ++k, in += 3, o += 4) {
    // The bytes of "Man" make 0x4D616E, whose six-bit pieces 19, 22, 5 and 46 are written as
    // "TWFu".
    uint32_t v = uint32_t{in[0]} << 16 | uint32_t{in[1]} << 8 | in[2];
    o[0] = table[v >> 18 & 0x3F];
    o[1] = table[v >> 12 & 0x3F];
    o[2] = table[v >> 6 & 0x3F];
    o[3] = table[v & 0x3F];
  }
  if (rest > 0) {
    // The missing bytes count as zero bits. A lone 'M' gives the pieces 19 and 16, so "TQ",
    // followed by "==" unless raw.
    uint32_t v = uint32_t{in[0]} << 16;
    if (rest == 2) v |= uint32_t{in[1]} << 8;
    *o++ = table[v >> 18 & 0x3F];
    *o++ = table[v >> 12 & 0x3F];
    if (rest == 2) {
      *o++ = table[v >> 6 & 0x3F];
      if (!raw) *o++ = '=';
    } else if (!raw) {
      *o++ = '=';
      *o++ = '=';
    }
  }
  return o;
}

void AppendBase64(std::string& out, std::string_view data, Base64Alphabet alphabet, bool raw) {
  const size_t at = out.size();
  // The resize may move the buffer, so data must not point into out, and WriteBase64 gets a
  // pointer taken afterwards.
  out.resize(at + Base64Length(data.size(), raw));
  WriteBase64(out.data() + at, data, alphabet, raw);
}

std::string Base64Encode(std::string_view data, Base64Alphabet alphabet, bool raw) {
  std::string out;
  AppendBase64(out, data, alphabet, raw);
  return out;
}

std::optional<std::string> Base64Decode(std::string_view text, Base64Alphabet alphabet, bool raw) {
  // Line breaks are ignored, as Go's decoder does.
  std::string clean;
  clean.reserve(text.size());
  for (char c : text) {
    if (c != '\r' && c != '\n') clean.push_back(c);
  }
  size_t data_len = clean.size();
  if (!raw) {
    if (clean.size() % 4 != 0) return std::nullopt;
    // Strips at most two '='. A third stays in the data and fails in Base64Value, as does any '='
    // in raw mode.
    while (data_len > 0 && clean.size() - data_len < 2 && clean[data_len - 1] == '=')
      --data_len;
  }
  // A single character left over holds six bits, too few for a byte.
  if (data_len % 4 == 1) return std::nullopt;
  // Padding must complete the last quantum exactly.
  if (!raw && data_len != clean.size() && (data_len % 4) + (clean.size() - data_len) != 4) {
    return std::nullopt;
  }
  std::string out;
  out.reserve(data_len / 4 * 3 + 2);
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < data_len; ++i) {
    int v = Base64Value(clean[i], alphabet);
    if (v < 0) return std::nullopt;
    // At most 6 unused bits wait here before 6 more arrive, so the mask drops only bits already
    // written. For "TQ" the values 19 and 16 make 1232 with 12 bits; shifting right by 4 gives 77,
    // which is 'M'.
    acc = (acc << 6 | static_cast<uint32_t>(v)) & 0xFFFFFF;
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>(acc >> bits & 0xFF));
    }
  }
  return out;
}

std::string RandomBytes(size_t n) {
  // Straight from the kernel's generator: asking OpenSSL would make every
  // command (each one draws an identifier) load and parse its configuration.
  std::string out(n, '\0');
  size_t filled = 0;
  // The kernel may deliver fewer bytes than asked or be interrupted by a signal, so the loop asks
  // for the rest. With n = 0 it is skipped and the result is empty.
  while (filled < n) {
    ssize_t got = getrandom(out.data() + filled, n - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      std::fputs("fatal: the system random generator failed\n", stderr);
      std::abort();
    }
    filled += static_cast<size_t>(got);
  }
  return out;
}

// n counts random bytes, so the text is 2n characters long.
std::string RandomHex(size_t n) {
  return HexEncode(RandomBytes(n));
}

// n counts bytes here too: 16 of them give 22 characters, as raw leaves out the padding.
std::string RandomURLToken(size_t n) {
  return Base64Encode(RandomBytes(n), Base64Alphabet::kURL, /*raw=*/true);
}

}  // namespace tamso::base
