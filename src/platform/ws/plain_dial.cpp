// The plain transport's dial.
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

TAMSO_WS_DIAL(, PlainWS)

}  // namespace tamso::platform::ws::internal
