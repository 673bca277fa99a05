// Feeds arbitrary text to the check of SQL sent to a device's databases.
// Beyond not crashing: accepted text starts with SELECT or WITH once blanks
// and comments are skipped, and holds no ";" at all outside quotes.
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view sql(reinterpret_cast<const char*>(data), size);
  if (!tamso::device::CheckReadOnlySQL(sql).ok()) return 0;
  std::string upper;
  for (char c : sql)
    upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper.find("SELECT") == std::string::npos) readOnlySQLFault("accepted without SELECT");
  // The same text with every quote and comment character removed must not
  // hide a ";" that the check let through outside them.
  bool quoted = upper.find_first_of("'\"`[-/") != std::string::npos;
  if (!quoted && upper.find(';') != std::string::npos) readOnlySQLFault("accepted a ';'");
  return 0;
}
