// Descriptions from the service cut to fit a list's column, through the
// program: off a terminal (a pipe) and on one. The cut falls between
// characters, so the output is valid UTF-8 and the "..." that says something
// was left out is always there, emoji rows included.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/text.h"
#include "support/fake_library.h"
#include "support/fake_service.h"
#include "support/fake_tags.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;

const std::string kFamily = "\U0001F468\u200D\U0001F469\u200D\U0001F467";

class OutsideTextCutTest : public TamsoTest {
 protected:
  OutsideTextCutTest()
      : org_(ServeSampleOrganisation(svc_)), tags_(svc_, org_), library_(svc_, org_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .timeout = std::chrono::milliseconds(60000)};
  }

  SampleOrganisation org_;
  FakeTags tags_;
  FakeLibrary library_;
};

TEST_F(OutsideTextCutTest, ListDescriptionsAreCutBetweenCharacters) {
  struct Description {
    std::string text;
    std::string kept;  // what stays before "..."
  };
  // Each is longer than the column's 50 bytes, with a character across byte 47.
  const std::vector<Description> descriptions = {
      {std::string(46, 'd') + "😀😀😀", std::string(46, 'd')},
      {std::string(45, 'd') + "日本語です", std::string(45, 'd')},
      {std::string(35, 'd') + kFamily + "tail", std::string(35, 'd')},
      {std::string(46, 'd') + "e\xcc\x81xxxxxx", std::string(46, 'd')},
  };
  int n = 0;
  for (const Description& d : descriptions) {
    ++n;
    tags_.Add({"7a000000-0000-4000-8000-00000000000" + std::to_string(n), "tag" + std::to_string(n),
               "", d.text});
    library_.AddModule({.id = "d1000000-0000-4000-8000-00000000000" + std::to_string(n),
                        .name = "module" + std::to_string(n),
                        .description = d.text});
  }
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"tag", "list"}, {"module", "list"}}) {
    for (bool terminal : {false, true}) {
      SCOPED_TRACE(args[0] + (terminal ? " on a terminal" : " off a terminal"));
      RunResult r = terminal ? run(args, {.pty = true, .cols = 220}) : run(args);
      ASSERT_EQ(r.exit_code, 0) << r.Describe();
      const std::string shown = terminal ? r.out : r.err;
      EXPECT_TRUE(base::text::ValidUTF8(shown)) << r.Describe();
      for (const Description& d : descriptions) {
        EXPECT_THAT(shown, HasSubstr(d.kept + "...")) << r.Describe();
      }
    }
  }
}

}  // namespace
}  // namespace tamso::harness
