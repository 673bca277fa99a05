// The text layouts of the `run` inspection commands (standard output).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/value.h"

namespace tamso::runinspect {
// Declarations are enough here because the printers take these types by const reference or as a
// const reference to a vector of them. A source file that builds one or reads its fields needs the
// full definition.
struct Summary;
struct CapturedPath;
struct PathSnapshot;
struct LogLine;
struct NetworkCapture;
struct NetworkRequest;
struct PerfCapture;
struct PerfStats;
struct MetricStats;
}  // namespace tamso::runinspect

namespace tamso::cmd {

// The dash takes several bytes in UTF-8, so size() is larger than the number of characters shown.
inline constexpr std::string_view kPartialNote =
    "(partial — run still in progress; finalized data available after completion)";
inline constexpr std::string_view kPerfettoUIURL = "https://ui.perfetto.dev";

std::string formatIdentityValue(const base::json::Value& value);
std::string formatPlistValueOneline(const base::json::Value& value);
std::string formatBytes(int64_t bytes);

// The printers write to the stream they are given, so a caller can collect the text in a string
// stream.
void printPartialNote(std::ostream& out);
void printSummary(std::ostream& out, const runinspect::Summary& summary);
void printStateListing(std::ostream& out, const std::vector<runinspect::CapturedPath>& paths);
void printStateSnapshot(std::ostream& out, std::string_view path,
                        const runinspect::PathSnapshot& snapshot);
// The size of `kept` cannot tell how many lines there were before the selection, so that count
// comes separately.
void printLogLines(std::ostream& out, const std::vector<runinspect::LogLine>& kept, size_t parsed);
void printNetworkHostRollup(std::ostream& out, const runinspect::NetworkCapture& capture);
void printNetworkRequests(std::ostream& out, const std::vector<runinspect::NetworkRequest>& kept,
                          size_t total, bool body);
void printMetricRow(std::ostream& out, const runinspect::MetricStats& stats);
void printPerfStats(std::ostream& out, const runinspect::PerfCapture& capture,
                    const runinspect::PerfStats& stats, std::string_view metric);

}  // namespace tamso::cmd
