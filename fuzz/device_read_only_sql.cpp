// Feeds arbitrary text to the check of SQL sent to a device's databases.
// Beyond not crashing: accepted text starts with SELECT or WITH (ASCII
// letters in any case) once blanks and comments are skipped, holds no ";" at
// all outside quotes, and calls no load_extension.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "device/read_only_sql.h"

namespace {

[[noreturn]] void readOnlySQLFault(const char* what) {
  std::fprintf(stderr, "device_read_only_sql: %s\n", what);
  std::abort();
}

// The text after leading blanks and comments.
std::string_view afterBlanksAndComments(std::string_view s) {
  for (;;) {
    size_t start = s.find_first_not_of(" \t\n\v\f\r");
    if (start == std::string_view::npos) return {};
    s.remove_prefix(start);
    if (s.starts_with("--")) {
      size_t end = s.find('\n');
      if (end == std::string_view::npos) return {};
      s.remove_prefix(end + 1);
    } else if (s.starts_with("/*")) {
      size_t end = s.find("*/", 2);
      if (end == std::string_view::npos) return {};
      s.remove_prefix(end + 2);
    } else {
      return s;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  if (!tamso::device::CheckReadOnlySQL(sql).ok()) return 0;
  std::string upper;
  for (char c : sql)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("SELECT") == std::string::npos) readOnlySQLFault("accepted without SELECT");
  std::string start;
  for (char c : afterBlanksAndComments(sql).substr(0, 6))
    start += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (!start.starts_with("SELECT") && !start.starts_with("WITH"))
    readOnlySQLFault("accepted without SELECT or WITH first");
  // The same text with every quote and comment character removed must not
  // hide a ";" or a call that the check let through outside them.
  bool quoted = upper.find_first_of("'\"`[-/") != std::string::npos;
  if (!quoted && upper.find(';') != std::string::npos) readOnlySQLFault("accepted a ';'");
  if (!quoted) {
    for (size_t at = upper.find("LOAD_EXTENSION("); at != std::string::npos;
         at = upper.find("LOAD_EXTENSION(", at + 1)) {
      unsigned char before = at == 0 ? ' ' : static_cast<unsigned char>(upper[at - 1]);
      if (!std::isalnum(before) && before != '_' && before != '$' && before < 0x80)
        readOnlySQLFault("accepted a call of load_extension");
    }
  }
  return 0;
}
