// Beast's compiled code, once for the program and the test servers, which
// build with BOOST_BEAST_SEPARATE_COMPILATION. Frame masking is ours: Beast's
// goes a byte at a time (about 3 GB/s), and every byte a client sends and a
// server reads passes through it.
#include <cstdint>
#include <cstring>

// Beast's masking is left out; the definitions below take its place.
#define BOOST_BEAST_WEBSOCKET_DETAIL_MASK_IPP
#include <boost/beast/src.hpp>
#include <boost/beast/websocket/detail/mask.hpp>

namespace boost::beast::websocket::detail {

void prepare_key(prepared_key& prepared, std::uint32_t key) {
  prepared[0] = static_cast<unsigned char>(key & 0xff);
  prepared[1] = static_cast<unsigned char>((key >> 8) & 0xff);
  prepared[2] = static_cast<unsigned char>((key >> 16) & 0xff);
  prepared[3] = static_cast<unsigned char>((key >> 24) & 0xff);
}

// XORs the buffer with the key repeated from its first byte, eight bytes at
// a time, then turns the key so that the next buffer goes on where this one
// ended.
void mask_inplace(net::mutable_buffer const& b, prepared_key& key) {
  auto* p = static_cast<unsigned char*>(b.data());
  const std::size_t n = b.size();
  unsigned char wide[8];
  for (int i = 0; i < 8; ++i)
    wide[i] = key[i % 4];
  std::uint64_t k;
  std::memcpy(&k, wide, sizeof k);
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, p + i, sizeof v);
    v ^= k;
    std::memcpy(p + i, &v, sizeof v);
  }
  for (; i < n; ++i)
    p[i] ^= key[i % 4];
  const prepared_key was = key;
  for (std::size_t j = 0; j < 4; ++j)
    key[j] = was[(j + n) % 4];
}

}  // namespace boost::beast::websocket::detail
