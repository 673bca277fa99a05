// Captures of what the program prints as JSON, for comparing two builds
// byte by byte (scripts/json-goldens). Off unless TAMSO_TEST_CAPTURE_DIR
// names a directory: then every run of the program with a JSON output flag,
// and every MCP tool result a test receives, is stored there as
// `<test>__<words>__<n>.out` (the running test's name, the command words or
// tool, and the how-manieth such capture of that test and words), holding
// "exit <status>" or "error" on its first line and then the output as it
// came. The volatile parts (temp paths, ports, times, fresh UUIDs) are
// normalised by the script, in one place for every capture.
#pragma once

#include <string>
#include <vector>

namespace tamso::harness {

inline constexpr const char* kCaptureDirVariable = "TAMSO_TEST_CAPTURE_DIR";
// The name of the running test, handed to helper programs (the SDK client).
inline constexpr const char* kCaptureTestVariable = "TAMSO_TEST_CAPTURE_TEST";

// The capture directory, empty when captures are off.
std::string CaptureDir();

// True when the program's arguments ask for JSON output
// (--json, --json=true, --format json, --format=json).
bool AsksForJson(const std::vector<std::string>& args);

// The running test as "Suite.Name" (slashes of parameterised names kept out
// of file names), or "no-test".
std::string CurrentTestName();

// Stores one run's standard output and exit status when captures are on and
// the arguments ask for JSON.
void CaptureProgramOutput(const std::vector<std::string>& args, const std::string& out,
                          int exit_code);

// Stores one MCP tool result (its output JSON, or the error text).
void CaptureToolResult(const std::string& tool, const std::string& output, bool is_error);

}  // namespace tamso::harness
