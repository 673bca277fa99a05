// The secure transport's dial.
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

TAMSO_WS_DIAL(, SecureWS)

}  // namespace tamso::platform::ws::internal
