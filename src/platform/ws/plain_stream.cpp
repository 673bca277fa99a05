// The plain transport's writes and construction; its dial and reads compile
// in plain_dial.cpp and plain_read.cpp.
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

TAMSO_WS_WRITES(, PlainWS)

std::unique_ptr<Stream> NewPlainStream(net::io_context& io) {
  return std::make_unique<BasicStream<PlainWS>>(io, nullptr);
}

}  // namespace tamso::platform::ws::internal
