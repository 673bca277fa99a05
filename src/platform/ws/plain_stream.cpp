#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

std::unique_ptr<Stream> NewPlainStream(net::io_context& io) {
  return std::make_unique<BasicStream<PlainWS>>(io, nullptr);
}

}  // namespace tamso::platform::ws::internal
