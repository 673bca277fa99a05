/*
 * Creates one spdlog logger on first use, writing to standard error and flushing after every
 * record it emits, and switches its level between info and debug.
 */
#include "cmd/logger.h"

#include <spdlog/sinks/stdout_sinks.h>

#include <memory>

namespace tamso::cmd {

spdlog::logger& diagnosticLogger() {
  // Never deleted, so it stays usable while other static objects are destroyed at exit.
  static spdlog::logger* logger = [] {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto* l = new spdlog::logger("tamso", std::move(sink));
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %^%L%$ %v");
    l->set_level(spdlog::level::info);
    l->flush_on(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

void setDiagnosticDebug(bool debug) {
  diagnosticLogger().set_level(debug ? spdlog::level::debug : spdlog::level::info);
}

}  // namespace tamso::cmd
