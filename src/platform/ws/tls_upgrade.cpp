// The secure transport's websocket upgrade.
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

TAMSO_WS_UPGRADE(, SecureWS)

}  // namespace tamso::platform::ws::internal
