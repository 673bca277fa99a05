// The secure transport's dial, compiled apart from its reads and writes
// (tls_stream.cpp): each half is one of the costliest compiles of the program.
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

template void BasicStream<SecureWS>::Dial(Target, std::optional<Proxy>, DialOptions,
                                          std::shared_ptr<Conn::Callbacks>,
                                          std::shared_ptr<Conn::Op>);
template void BasicStream<SecureWS>::CancelDial();

}  // namespace tamso::platform::ws::internal
