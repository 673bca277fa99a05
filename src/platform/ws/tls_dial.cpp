// The secure transport's dial but for its upgrade (tls_upgrade.cpp).
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

TAMSO_WS_DIAL(, SecureWS)

}  // namespace tamso::platform::ws::internal
