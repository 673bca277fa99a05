/*
 * Keeps one process-wide spdlog logger, built on first use, which the functions here share;
 * SetDebug therefore changes the level for all callers at once.
 */
#include "diag/logger.h"

#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include <memory>

namespace tamso::diag {
namespace {

spdlog::logger& Logger() {
  // Never destroyed: records may still be written while the process exits.
  static spdlog::logger* logger = [] {
    auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
    auto* l = new spdlog::logger("tamso", std::move(sink));
    l->set_pattern("%Y-%m-%dT%H:%M:%S.%e%z %^%L%$ %v");
    l->set_level(spdlog::level::info);
    // Trace is the lowest level, so each written record is flushed at once and does not wait in a
    // buffer.
    l->flush_on(spdlog::level::trace);
    return l;
  }();
  return *logger;
}

}  // namespace

void SetDebug(bool debug) {
  Logger().set_level(debug ? spdlog::level::debug : spdlog::level::info);
}

bool DebugEnabled() {
  return Logger().should_log(spdlog::level::debug);
}

void Debug(std::string_view message) {
  Logger().debug(message);
}

}  // namespace tamso::diag
