// What the worker's replies hold beyond their records.
#include "device/worker_records.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamso::device {
namespace {

// bundle_id wins over package_name, and a value is trimmed before it is judged: in the second row
// two blanks count as nothing, so com.b is taken. Text that is no JSON object gives an empty ID,
// with no error raised.
TEST(ExtractInstallBundleID, FirstNonBlankOfTheThreeKeys) {
  struct row {
    std::string reply;
    std::string id;
  };
  for (const row& r : std::vector<row>{
           {R"({"bundle_id":" com.a ","package_name":"com.b"})", "com.a"},
           {R"({"bundle_id":"  ","package_name":" com.b "})", "com.b"},
           {R"({"app_package":"com.c"})", "com.c"},
           {R"({"bundle_id":"","package_name":"","app_package":" "})", ""},
           {"not json", ""},
           {"[]", ""},
       }) {
    EXPECT_EQ(extractInstallBundleID(r.reply), r.id) << r.reply;
  }
}

}  // namespace
}  // namespace tamso::device
