#include "progress/sink.h"

namespace tamso::progress {

Sink& Discard() {
  // Stateless: every method is the dropping default.
  static Sink discard;
  return discard;
}

}  // namespace tamso::progress
