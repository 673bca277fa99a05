// The frame masking the program gives Beast, against the rule itself: byte
// i of a payload is XORed with byte i mod 4 of the key as it goes on the
// wire, however the payload is split into buffers.
#include <gtest/gtest.h>

#include <boost/beast/websocket/detail/mask.hpp>
#include <cstdint>
#include <random>
#include <string>

namespace tamso::platform::ws {
namespace {

namespace detail = boost::beast::websocket::detail;
namespace net = boost::asio;

TEST(BeastMaskTest, EverySplitOfEveryLengthFollowsTheRule) {
  constexpr std::uint32_t kKey = 0xd4c3b2a1;
  // On the wire the key goes least significant byte first.
  const unsigned char wire[4] = {0xa1, 0xb2, 0xc3, 0xd4};
  std::mt19937 rng(9);
  for (size_t n = 0; n <= 80; ++n) {
    std::string data(n, '\0');
    for (char& c : data)
      c = static_cast<char>(rng());
    std::string want = data;
    for (size_t i = 0; i < n; ++i)
      want[i] = static_cast<char>(static_cast<unsigned char>(want[i]) ^ wire[i % 4]);
    for (size_t first = 0; first <= n; ++first) {
      for (size_t second = first; second <= n; second += 7) {
        detail::prepared_key key;
        detail::prepare_key(key, kKey);
        std::string got = data;
        detail::mask_inplace(net::mutable_buffer(got.data(), first), key);
        detail::mask_inplace(net::mutable_buffer(got.data() + first, second - first), key);
        detail::mask_inplace(net::mutable_buffer(got.data() + second, n - second), key);
        ASSERT_EQ(got, want) << n << " bytes split at " << first << " and " << second;
      }
    }
  }
}

}  // namespace
}  // namespace tamso::platform::ws
