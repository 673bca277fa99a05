// What a push sends is what the user meant: a table of local files (cut
// after its metadata, only its _meta, an empty list of blocks, unparseable,
// never pulled, unchanged, edited) against every front end that pushes
// (test push, its dry run, test sync, the hub's push): what each sends,
// prints and exits with. The dry run lists what the push sends.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "hub_journey.h"
#include "support/fake_service.h"
#include "support/fake_tests.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/shell_command.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

constexpr char kPlanProject[] = "project:\n    id: 0b9f3c52-3c1e-4d8a-9a55-6d0f2f1a7e01\n";
constexpr char kPlanUpdate[] = "/api/v1/tests/update/{id}";
// The word "Open" is what the kModified case searches for in the pulled file, so a new description
// here needs the same change in Prepare.
const json kPlanSteps = json::array({{{"type", "instructions"}, {"step_description", "Open"}}});

// The states differ in small ways that decide the outcome. kMetadataOnly has a test section
// without a blocks key, kMetaOnly has no test section, and kEmptyBlocks spells out "blocks: []". A
// missing list must be refused, while an explicit empty one is a request to remove the steps and
// is sent.
enum class PlanFile {
  kMetadataOnly,
  kMetaOnly,
  kEmptyBlocks,
  kUnparseable,
  kNeverPulled,
  kUnchanged,
  kModified
};
// The first three roads are command runs with an exit status. kHubPush types keys into the
// interactive hub inside tmux and reads the screen.
enum class PushRoad { kPush, kDryRun, kSync, kHubPush };

// One row of the table. The strings in told and never are plain substrings, looked for in standard
// error on the command roads and in the text of the pane on the hub road.
struct PlanCase {
  std::string name;
  PlanFile file;
  PushRoad road;
  int exit_code;                   // -1: the hub, which does not exit
  std::vector<std::string> told;   // what the road shows
  std::vector<std::string> never;  // what it must not show
  bool sends;                      // an update of t2 goes out
};

// GoogleTest finds this overload through the argument's namespace and prints the row's name with
// it. Without it, a failure would show the struct as raw bytes.
void PrintTo(const PlanCase& c, std::ostream* os) {
  *os << c.name;
}

class PushPlan : public TamsoTest, public ::testing::WithParamInterface<PlanCase> {
 protected:
  // The members are built in the order they are declared, so the sample organisation is on the
  // service before the test library is added. The body runs after all of them, which is why it can
  // already use the API key and the worktree's root.
  PushPlan() : org_(ServeSampleOrganisation(svc_)), lib_(svc_) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(60000)};
  }

  // t2 linked to a service test at v1, its file as the case says.
  void Prepare(PlanFile file) {
    // The id comes back from the library. It links the local file to the service test here, and
    // the test body uses it again to look that test up.
    id_ = lib_.AddTest({{"name", "t2"}, {"platform", "iOS"}, {"tasks", kPlanSteps}});
    // A bare link, enough for the pull below to know which service test belongs to t2.
    wt_.WriteTestFile("t2", "_meta:\n    remote_id: " + id_ +
                                "\ntest:\n    metadata:\n"
                                "        name: t2\n");
    // The program writes the starting file itself, so the cases that reuse its _meta section carry
    // the metadata of a real pull and not a handmade imitation.
    RunResult pulled = run({"test", "pull", "t2", "--force"});
    ASSERT_EQ(pulled.exit_code, 0) << pulled.Describe();
    const std::string pulled_text = wt_.Read(".tamso/tests/t2.yaml");
    // Keeps the text before the first "test:", which is the _meta section. This relies on _meta
    // coming first and not containing "test:" itself. If the marker were absent, find would return
    // npos and meta would be the whole file.
    const std::string meta = pulled_text.substr(0, pulled_text.find("test:"));
    switch (file) {
      case PlanFile::kMetadataOnly:
        wt_.WriteTestFile("t2", meta + "test:\n    metadata:\n        name: t2\n");
        break;
      case PlanFile::kMetaOnly:
        wt_.WriteTestFile("t2", meta);
        break;
      case PlanFile::kEmptyBlocks:
        wt_.WriteTestFile("t2", meta +
                                    "test:\n    metadata:\n        name: t2\n"
                                    "        platform: ios\n    blocks: []\n");
        break;
      case PlanFile::kUnparseable:
        // The bracket opens a YAML list that never closes, so parsing fails even though the _meta
        // section above it is well formed.
        wt_.WriteTestFile("t2", meta + "test: [unclosed\n");
        break;
      case PlanFile::kNeverPulled:
        // Leaves out the pulled meta on purpose and writes remote_id alone. Its "blocks: []" looks
        // like the one in kEmptyBlocks, but with no trace of a pull and an empty name it must be
        // refused, not taken as a wish to remove the steps.
        wt_.WriteTestFile("t2", "_meta:\n    remote_id: " + id_ +
                                    "\ntest:\n    metadata:\n        name: \"\"\n    blocks: []\n");
        break;
      // The file stays exactly as the pull wrote it.
      case PlanFile::kUnchanged:
        break;
      case PlanFile::kModified: {
        std::string text = pulled_text;
        // Replaces the four characters of the first "Open", so the step's text becomes "Open
        // again". The word has to be in the file: with npos as the position, replace throws
        // std::out_of_range.
        wt_.WriteTestFile("t2", text.replace(text.find("Open"), 4, "Open again"));
        break;
      }
    }
    // Has to come after the pull, so that the requests counted and described later are those of
    // the road under test and not of this setup.
    svc_.ClearLog();
  }

  // What the road showed, and its exit status (-1 for the hub).
  std::pair<std::string, int> Travel(PushRoad road) {
    switch (road) {
      case PushRoad::kPush: {
        RunResult r = run({"test", "push"});
        return {r.err, r.exit_code};
      }
      case PushRoad::kDryRun: {
        RunResult r = run({"test", "push", "--dry-run"});
        return {r.err, r.exit_code};
      }
      case PushRoad::kSync: {
        RunResult r = run({"test", "sync", "--non-interactive"});
        return {r.err, r.exit_code};
      }
      case PushRoad::kHubPush: {
        // The hub is not started through run(), so the API key and the working directory are
        // handed over here instead of coming from defaults_.
        TmuxHub hub(svc_, {{"TAMSO_API_KEY", org_.api_key}}, wt_.root());
        // A hub that does not come up returns whatever its pane holds. The row's told strings are
        // then missing from it, and the failure message shows that screen.
        if (!hub.started() || !hub.WaitForPane("QUICK ACTIONS")) return {hub.Pane(), -1};
        // Each pair is the keys to send and the text to wait for before the next keys, since a key
        // sent too early would land on the previous screen. An empty text means no wait: after "-l
        // t2", where -l makes tmux type the text literally, the next step is Enter at once, and
        // "Tests 1/" then shows that the filter found one test.
        for (const auto& [keys, shows] :
             std::vector<std::pair<std::string, std::string>>{{"/", "Browse tests"},
                                                              {"-l t2", ""},
                                                              {"Enter", "Tests 1/"},
                                                              {"Enter", "ACTIONS"},
                                                              {"p", "RESULT"}}) {
          hub.Keys(keys);
          // EXPECT and not ASSERT, because the fatal macros need a function that returns void. A
          // missed screen is recorded and the remaining keys are still sent.
          if (!shows.empty()) EXPECT_TRUE(hub.WaitForPane(shows)) << keys << "\n" << hub.Pane();
        }
        // Read before Escape and q, which leave the screen that shows the result.
        std::string pane = hub.Pane();
        hub.Keys("Escape");
        hub.Keys("q");
        return {pane, -1};
      }
    }
    // Every road above returns from its own case, so this line just gives the function a value on
    // the path after the switch.
    return {"", -1};
  }

  SampleOrganisation org_;
  FakeTestLibrary lib_;
  TempWorktree wt_{kPlanProject};
  std::string id_;
};

TEST_P(PushPlan, SendsOnlyWhatTheUserMeant) {
  const PlanCase& c = GetParam();
  int code = 0;
  // The comma runs the shell command first and then tests the code it stored. On the other roads
  // && stops before that, so a machine without tmux skips the hub rows and still runs the rest.
  if (c.road == PushRoad::kHubPush && (Shell("command -v tmux", &code), code != 0)) {
    GTEST_SKIP() << "tmux is not installed (scripts/setup --tests)";
  }
  // A failed ASSERT inside Prepare returns from Prepare alone. This wrapper ends the test as well,
  // so no road is travelled from a half-made setup.
  ASSERT_NO_FATAL_FAILURE(Prepare(c.file));
  // Taken after the setup and before the road, to compare with the service's state at the end.
  const json before = lib_.Test(id_);
  auto [told, exit_code] = Travel(c.road);
  // Hub rows carry -1, which turns this check off for them.
  if (c.exit_code >= 0) EXPECT_EQ(exit_code, c.exit_code) << told;
  for (const std::string& line : c.told)
    EXPECT_THAT(told, HasSubstr(line)) << svc_.Describe();
  for (const std::string& line : c.never)
    EXPECT_THAT(told, Not(HasSubstr(line)));
  // The count is exact in both directions: an edited file sent twice fails just as one not sent at
  // all. Dry runs expect 0 even when they list t2 as modified.
  EXPECT_EQ(svc_.Count("PUT", kPlanUpdate), c.sends ? 1u : 0u) << svc_.Describe();
  // Also catches a change that reached the service by some request other than the counted PUT.
  if (!c.sends) EXPECT_EQ(lib_.Test(id_), before) << "the service test is as it was";
}

// Shared by the push and dry-run rows, which holds both roads to the same wording. The sync rows
// look for the shorter "test.blocks is missing".
const char kPlanBlocksMissing[] =
    "t2: test.blocks is missing: give the test's full list of blocks (\"blocks: []\" removes "
    "every step), so nothing was sent";
const char kPlanBlocksRefused[] = "Error: 1 test file(s) refused, test.blocks is missing: t2";
const char kPlanUnreadable[] = "Error: 1 test file(s) could not be read: t2";
const char kPlanNotPulled[] = "t2: not pulled yet: its file holds none of the test's steps";
// Expected when a dry run succeeds and forbidden when it refuses or cannot read a file, so a
// failed dry run may not end by sounding complete.
const char kPlanDryRunDone[] = "Dry-run complete - no changes made";

// The rows are written out one by one, 23 of the 28 pairs of file and road, because each has its
// own messages and exit code. Take the empty list: the pull leaves the test at v1, the push exits
// 0 with "pushed to v2" and one update, and the dry run lists "t2 (modified)", exits 0 and sends
// none. The row's name becomes part of the test's name, so it must be unique and made of letters
// and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, PushPlan,
    ::testing::Values(
        PlanCase{"MetadataOnlyPush",
                 PlanFile::kMetadataOnly,
                 PushRoad::kPush,
                 1,
                 {kPlanBlocksMissing, kPlanBlocksRefused},
                 {"pushed to"},
                 false},
        PlanCase{"MetadataOnlyDryRun",
                 PlanFile::kMetadataOnly,
                 PushRoad::kDryRun,
                 1,
                 {kPlanBlocksMissing, kPlanBlocksRefused},
                 {kPlanDryRunDone},
                 false},
        PlanCase{"MetadataOnlySync",
                 PlanFile::kMetadataOnly,
                 PushRoad::kSync,
                 1,
                 {"test.blocks is missing"},
                 {},
                 false},
        PlanCase{"MetadataOnlyHubPush",
                 PlanFile::kMetadataOnly,
                 PushRoad::kHubPush,
                 -1,
                 {"Error: test.blocks is missing"},
                 {"Pushed"},
                 false},
        PlanCase{"MetaOnlyPush",
                 PlanFile::kMetaOnly,
                 PushRoad::kPush,
                 1,
                 {kPlanBlocksMissing, kPlanBlocksRefused},
                 {"pushed to"},
                 false},
        PlanCase{"MetaOnlyDryRun",
                 PlanFile::kMetaOnly,
                 PushRoad::kDryRun,
                 1,
                 {kPlanBlocksMissing, kPlanBlocksRefused},
                 {kPlanDryRunDone},
                 false},
        PlanCase{"MetaOnlySync",
                 PlanFile::kMetaOnly,
                 PushRoad::kSync,
                 1,
                 {"test.blocks is missing"},
                 {},
                 false},
        PlanCase{"EmptyBlocksPush",
                 PlanFile::kEmptyBlocks,
                 PushRoad::kPush,
                 0,
                 {"t2: pushed to v2"},
                 {"✗"},
                 true},
        PlanCase{"EmptyBlocksDryRun",
                 PlanFile::kEmptyBlocks,
                 PushRoad::kDryRun,
                 0,
                 {"  t2 (modified)", kPlanDryRunDone},
                 {"No tests to push"},
                 false},
        PlanCase{"EmptyBlocksSync", PlanFile::kEmptyBlocks, PushRoad::kSync, 0, {"t2"}, {}, true},
        PlanCase{"UnparseablePush",
                 PlanFile::kUnparseable,
                 PushRoad::kPush,
                 1,
                 {"warning: skipping unparseable test file t2.yaml", kPlanUnreadable},
                 {"✓"},
                 false},
        PlanCase{"UnparseableDryRun",
                 PlanFile::kUnparseable,
                 PushRoad::kDryRun,
                 1,
                 {"warning: skipping unparseable test file t2.yaml", kPlanUnreadable},
                 {kPlanDryRunDone},
                 false},
        PlanCase{"UnparseableSync",
                 PlanFile::kUnparseable,
                 PushRoad::kSync,
                 1,
                 {"failed to parse test file"},
                 {},
                 false},
        PlanCase{"NeverPulledPush",
                 PlanFile::kNeverPulled,
                 PushRoad::kPush,
                 1,
                 {kPlanNotPulled, "Error: 1 test file(s) refused, not pulled yet: t2"},
                 {},
                 false},
        PlanCase{"NeverPulledDryRun",
                 PlanFile::kNeverPulled,
                 PushRoad::kDryRun,
                 1,
                 {kPlanNotPulled, "Error: 1 test file(s) refused, not pulled yet: t2"},
                 {kPlanDryRunDone},
                 false},
        PlanCase{"UnchangedPush",
                 PlanFile::kUnchanged,
                 PushRoad::kPush,
                 0,
                 {"✓ t2: up to date (v1)"},
                 {"pushed to"},
                 false},
        PlanCase{"UnchangedDryRun",
                 PlanFile::kUnchanged,
                 PushRoad::kDryRun,
                 0,
                 {"No tests to push", kPlanDryRunDone},
                 {"  t2 ("},
                 false},
        PlanCase{"UnchangedSync", PlanFile::kUnchanged, PushRoad::kSync, 0, {}, {"✗"}, false},
        PlanCase{"UnchangedHubPush",
                 PlanFile::kUnchanged,
                 PushRoad::kHubPush,
                 -1,
                 {"t2 is up to date (v1)"},
                 {"Pushed"},
                 false},
        PlanCase{"ModifiedPush",
                 PlanFile::kModified,
                 PushRoad::kPush,
                 0,
                 {"✓ t2: pushed to v2"},
                 {},
                 true},
        PlanCase{"ModifiedDryRun",
                 PlanFile::kModified,
                 PushRoad::kDryRun,
                 0,
                 {"  t2 (modified)", kPlanDryRunDone},
                 {},
                 false},
        PlanCase{"ModifiedSync", PlanFile::kModified, PushRoad::kSync, 0, {"t2"}, {"✗"}, true},
        PlanCase{"ModifiedHubPush",
                 PlanFile::kModified,
                 PushRoad::kHubPush,
                 -1,
                 {"Pushed t2 → v2"},
                 {},
                 true}),
    [](const ::testing::TestParamInfo<PlanCase>& info) { return info.param.name; });

}  // namespace
}  // namespace tamso::harness
