#include "mcp/log_sink.h"

#include "progress/sink.h"
#include "ui/output.h"

namespace tamso::mcp {

namespace {

class logSink final : public progress::Sink {
 public:
  void PrintWarning(std::string_view message) override { ui::PrintWarning(message); }
  void PrintDebug(std::string_view message) override { ui::PrintDebug(message); }
};

}  // namespace

progress::Sink& LogSink() {
  static logSink sink;
  return sink;
}

}  // namespace tamso::mcp
