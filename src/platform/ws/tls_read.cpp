// The secure transport's reads.
#include "platform/ws/basic_stream.h"

namespace tamso::platform::ws::internal {

TAMSO_WS_READS(, SecureWS)

}  // namespace tamso::platform::ws::internal
