/*
 * Checks the digest, hex, Base64 and random helpers against fixed vectors and against second
 * implementations. SHA-256 is computed both in one call and through the streaming hasher, and
 * Base64 is compared with OpenSSL's encoder over many lengths, both alphabets and both padding
 * forms. Decoders return an optional, so a rejected text is told apart from one that decodes to an
 * empty string.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <random>
#include <set>

namespace tamso::base {
namespace {

TEST(EncodingTest, DigestsMatchKnownVectors) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(Sha256("abc").size(), 32u);
  // Sha256 gives the 32 raw bytes and Sha256Hex their 64 hex digits, so encoding the first must
  // equal the second.
  EXPECT_EQ(HexEncode(Sha256("abc")), Sha256Hex("abc"));
  EXPECT_EQ(HexEncode(Sha1("abc")), "a9993e364706816aba3e25717850c26c9cd0d89d");
  EXPECT_EQ(Sha1("").size(), 20u);
}

// Documents up to 1 MiB and larger ones take different implementations; both
// must give SHA-256, also at the boundary and across block edges.
TEST(EncodingTest, Sha256OfSmallAndLargeDocuments) {
  struct Case {
    size_t size;
    const char* digest;
  };
  // SHA-256 pads a message with one byte and an 8-byte length inside 64-byte blocks. 55 bytes just
  // fit one block (55 + 1 + 8 = 64), 56 spill into a second, and 64 fill a block before any
  // padding. The last two sizes sit on each side of the 1 MiB switch.
  const Case cases[] = {
      {55, "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
      {56, "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
      {64, "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
      {1000000, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
      {size_t{1} << 20, "9bc1b2a288b26af7257a36277ae3816a7d4f16e89c1e7e77d0a5c48bad62b360"},
      {(size_t{1} << 20) + 1, "4a3f0c0c213adea174f9a3d4c13177315b588bdb2e9c1012d3d0bf0453ca0f6a"},
  };
  for (const Case& c : cases) {
    const std::string data(c.size, 'a');
    EXPECT_EQ(Sha256Hex(data), c.digest) << c.size;
    // The streaming hasher gives a second result for the same bytes, so the one-shot path is
    // checked against more than the table.
    Sha256Hasher streamed;
    streamed.Update(data);
    EXPECT_EQ(Sha256(data), streamed.Finish()) << c.size;
  }
}

TEST(EncodingTest, StreamedSha256EqualsOneShot) {
  Sha256Hasher h;
  const std::string chunk(1000, 'a');
  // 1000 chunks of 1000 bytes make the million-byte message of the table above. As 1000 is 15 * 64
  // + 40, chunks end inside a block and the hasher has to carry the rest over.
  for (int i = 0; i < 1000; ++i)
    h.Update(chunk);
  EXPECT_EQ(HexEncode(h.Finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // After Finish the hasher starts a new message.
  h.Update("a");
  // An empty update must leave the message as it is.
  h.Update("");
  h.Update("bc");
  EXPECT_EQ(h.Finish(), Sha256("abc"));
}

TEST(EncodingTest, HexRoundTripsAndRejectsBadText) {
  // The length is passed because the first byte is NUL, which would otherwise end the string at
  // once.
  EXPECT_EQ(HexEncode(std::string("\x00\xff\x10", 3)), "00ff10");
  EXPECT_EQ(HexEncode(""), "");
  EXPECT_EQ(HexDecode("00ff10"), std::string("\x00\xff\x10", 3));
  // Decoding takes either case, though encoding writes lower case.
  EXPECT_EQ(HexDecode("00FF10"), std::string("\x00\xff\x10", 3));
  EXPECT_EQ(HexDecode(""), "");
  // Rejected in turn: an odd number of digits, letters outside a-f, a 0x prefix and a space.
  EXPECT_FALSE(HexDecode("abc").has_value());
  EXPECT_FALSE(HexDecode("zz").has_value());
  EXPECT_FALSE(HexDecode("0x10").has_value());
  EXPECT_FALSE(HexDecode("a ").has_value());
}

TEST(EncodingTest, Base64MatchesRFC4648Vectors) {
  struct Case {
    std::string data, std_padded, url_padded, std_raw;
  };
  // The last two rows use the characters in which the alphabets differ: fb ff fe splits into the
  // 6-bit values 62, 63, 63, 62, which read +//+ in one and -__- in the other.
  const Case cases[] = {
      {"", "", "", ""},
      {"f", "Zg==", "Zg==", "Zg"},
      {"fo", "Zm8=", "Zm8=", "Zm8"},
      {"foo", "Zm9v", "Zm9v", "Zm9v"},
      {"foob", "Zm9vYg==", "Zm9vYg==", "Zm9vYg"},
      {"fooba", "Zm9vYmE=", "Zm9vYmE=", "Zm9vYmE"},
      {"foobar", "Zm9vYmFy", "Zm9vYmFy", "Zm9vYmFy"},
      {"\xfb\xff\xfe", "+//+", "-__-", "+//+"},
      {"\xfb\xff", "+/8=", "-_8=", "+/8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.std_padded);
    EXPECT_EQ(Base64Encode(c.data), c.std_padded);
    EXPECT_EQ(Base64Encode(c.data, Base64Alphabet::kURL), c.url_padded);
    EXPECT_EQ(Base64Encode(c.data, Base64Alphabet::kStd, true), c.std_raw);
    EXPECT_EQ(Base64Decode(c.std_padded), c.data);
    EXPECT_EQ(Base64Decode(c.url_padded, Base64Alphabet::kURL), c.data);
    EXPECT_EQ(Base64Decode(c.std_raw, Base64Alphabet::kStd, true), c.data);
    // The text already in the string must stay in front of what is appended.
    std::string appended = "head:";
    AppendBase64(appended, c.data, Base64Alphabet::kURL);
    EXPECT_EQ(appended, "head:" + c.url_padded);
    appended = "head:";
    AppendBase64(appended, c.data, Base64Alphabet::kStd, true);
    EXPECT_EQ(appended, "head:" + c.std_raw);
  }
}

// OpenSSL's encoder, in the form of each alphabet and padding.
std::string OpenSSLBase64(std::string_view data, Base64Alphabet alphabet, bool raw) {
  // Four characters for each started group of three bytes, plus one for the NUL that
  // EVP_EncodeBlock writes. For 5 bytes that is 4 * 2 + 1 = 9.
  std::string out(4 * ((data.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size()));
  // The returned count leaves out the NUL, so the resize cuts it off.
  out.resize(static_cast<size_t>(n));
  if (alphabet == Base64Alphabet::kURL) {
    for (char& c : out)
      c = c == '+' ? '-' : c == '/' ? '_' : c;
  }
  // On empty output find_last_not_of gives npos, and npos + 1 wraps to 0, so the erase stays in
  // range.
  if (raw) out.erase(out.find_last_not_of('=') + 1);
  return out;
}

// Long inputs take a wide path where the processor has one; every length
// around its 24-byte steps and its 28-byte reads, each alphabet and form,
// must give OpenSSL's text, and WriteBase64 must write exactly
// Base64Length characters.
TEST(EncodingTest, Base64OfEveryLengthMatchesOpenSSL) {
  // The fixed seed gives the same inputs on each run, so a failure can be repeated.
  std::mt19937 rng(42);
  std::vector<std::string> inputs;
  for (size_t n = 0; n <= 200; ++n) {
    std::string data(n, '\0');
    for (char& c : data)
      c = static_cast<char>(rng());
    inputs.push_back(std::move(data));
  }
  std::string every_byte;
  // 256 leaves a remainder of 1 when divided by 3, so over three rounds each byte value lands on
  // each of the three positions of a Base64 group.
  for (int round = 0; round < 3; ++round) {
    for (int b = 0; b < 256; ++b)
      every_byte.push_back(static_cast<char>(b));
  }
  inputs.push_back(every_byte);
  std::string piece(32768, '\0');
  for (char& c : piece)
    c = static_cast<char>(rng());
  inputs.push_back(piece);

  for (const std::string& data : inputs) {
    for (Base64Alphabet alphabet : {Base64Alphabet::kStd, Base64Alphabet::kURL}) {
      for (bool raw : {false, true}) {
        const std::string want = OpenSSLBase64(data, alphabet, raw);
        EXPECT_EQ(Base64Encode(data, alphabet, raw), want) << data.size() << " bytes";
        // An ASSERT, because the buffer below is sized from the wanted text: a differing length
        // has to stop the test before anything is written.
        ASSERT_EQ(Base64Length(data.size(), raw), want.size()) << data.size() << " bytes";
        // Guard bytes on both sides stay as they were.
        std::string buffer(want.size() + 64, '#');
        // Writing starts 32 bytes in, which leaves 32 guard bytes before and after the text. The
        // returned pointer is one past the last character written.
        char* end = WriteBase64(buffer.data() + 32, data, alphabet, raw);
        EXPECT_EQ(end, buffer.data() + 32 + want.size());
        EXPECT_EQ(buffer.substr(32, want.size()), want);
        EXPECT_EQ(buffer.substr(0, 32), std::string(32, '#'));
        EXPECT_EQ(buffer.substr(32 + want.size()), std::string(32, '#'));
        EXPECT_EQ(Base64Decode(want, alphabet, raw), data);
      }
    }
  }
}

TEST(EncodingTest, Base64RejectsWhatGoRejects) {
  struct Case {
    std::string text;
    Base64Alphabet alphabet;
    bool raw;
  };
  // Besides wrong padding and foreign characters, this covers lengths that cannot occur: one
  // character left over after groups of four carries 6 bits, less than a byte, as in "Z" and
  // "Zm9vY".
  const Case bad[] = {
      {"Zg", Base64Alphabet::kStd, false},   // padding missing
      {"Zg=", Base64Alphabet::kStd, false},  // padding short
      {"Zg===", Base64Alphabet::kStd, false},
      {"Z===", Base64Alphabet::kStd, false},
      {"====", Base64Alphabet::kStd, false},
      {"Zg==Zg==", Base64Alphabet::kStd, false},  // padding inside
      {"Zm9*", Base64Alphabet::kStd, false},
      {"Zm9v YmFy", Base64Alphabet::kStd, false},
      {"Zg==", Base64Alphabet::kStd, true},  // raw forms take no padding
      {"Z", Base64Alphabet::kStd, true},
      {"Zm9vY", Base64Alphabet::kStd, true},
      {"-__-", Base64Alphabet::kStd, false},  // the other alphabet
      {"+//+", Base64Alphabet::kURL, false},
  };
  for (const Case& c : bad) {
    EXPECT_FALSE(Base64Decode(c.text, c.alphabet, c.raw).has_value()) << c.text;
  }
  // Line breaks are skipped, as Go's decoder does.
  EXPECT_EQ(Base64Decode("Zm9v\r\nYmFy\n"), "foobar");
  // The line break does not count towards the groups: six characters remain, which give four
  // bytes.
  EXPECT_EQ(Base64Decode("Zm9v\nYg", Base64Alphabet::kStd, true), "foob");
}

TEST(EncodingTest, RandomBytesAndTexts) {
  EXPECT_EQ(RandomBytes(0), "");
  EXPECT_EQ(RandomBytes(32).size(), 32u);
  EXPECT_NE(RandomBytes(32), RandomBytes(32));

  std::string hex = RandomHex(16);
  // The argument counts random bytes, each of which becomes two digits.
  EXPECT_EQ(hex.size(), 32u);
  EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;

  std::set<std::string> tokens;
  for (int i = 0; i < 50; ++i) {
    std::string token = RandomURLToken(32);
    // 32 bytes are 256 bits; at 6 bits a character that takes 43 characters without padding.
    EXPECT_EQ(token.size(), 43u);
    EXPECT_EQ(
        token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
        std::string::npos)
        << token;
    EXPECT_EQ(Base64Decode(token, Base64Alphabet::kURL, true)->size(), 32u);
    tokens.insert(token);
  }
  // The set drops duplicates, so a size of 50 means that no token came twice.
  EXPECT_EQ(tokens.size(), 50u);
}

}  // namespace
}  // namespace tamso::base
