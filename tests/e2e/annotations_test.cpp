// The annotation commands through the binary against the stand-in: the
// service calls of every verb in order, attachment uploads (a refused signed
// address is declared again once), the marked preview read back by an
// outside decoder, the refusal of an oversized image before decoding, and
// the session preview receipt carried from a dry run into a create.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "support/fake_builds.h"
#include "support/fake_service.h"
#include "support/fake_tovra_annotations.h"
#include "support/run_tamso.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/tree_paths.h"

namespace tamso::harness {
namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;
namespace stdfs = std::filesystem;

// Session ids must have the form of a UUID, or the commands refuse them before they look up an app
// ("../x" at the end of the list test). The second id differs in its last digit and serves as the
// session that a preview receipt does not belong to.
constexpr char kSession[] = "5e000000-0000-4000-8000-00000000000a";
constexpr char kOtherSession[] = "5e000000-0000-4000-8000-00000000000b";
// Written in the form the program prints and sends: lower case and without braces. One test passes
// the same id in braces with a capital D and expects this form back.
constexpr char kRequestID[] = "0d000000-0000-4000-8000-000000000001";
// The read that turns a session into its app. It does not show up in notes_.Routes(), so the route
// tables leave it out and tests count it through svc_ instead.
constexpr char kReportContext[] = "/api/v1/reports-v3/reports/by-session/{id}/context";

// Route names as the stand-in logs them.
const std::string kApps = "/api/v1/tovra/v2/apps/{app}/";
// Feedback and members lie outside the app prefix, so they spell their whole path. The names built
// from kApps must stay below it, because objects at namespace scope in one file are initialised in
// the order of their definitions.
const std::string kFeedback = "GET /api/v1/tovra/v2/annotations/feedback";
const std::string kMembers = "GET /api/v1/entity/orgs/members";
const std::string kGetThread = "GET " + kApps + "annotation-threads/{id}";
const std::string kGetComment = "GET " + kApps + "annotation-comments/{id}";
const std::string kEditComment = "PATCH " + kApps + "annotation-comments/{id}";
const std::string kDeleteComment = "DELETE " + kApps + "annotation-comments/{id}";
// Answers where a described target lies in an observation's screenshot. Both a dry run of a create
// and a move go through it; a plain create sends the target straight to the create route.
const std::string kPreview = "POST " + kApps + "observations/{obs}/annotation-anchor-preview";
const std::string kCreate = "POST " + kApps + "observations/{obs}/grounded-annotation-threads";
const std::string kObservation = "GET " + kApps + "observations/{obs}";
const std::string kReply = "POST " + kApps + "annotation-threads/{id}/replies";
const std::string kMove = "PATCH " + kApps + "annotation-threads/{id}/anchor";
const std::string kSeverity = "PATCH " + kApps + "annotation-threads/{id}/severity";
// An upload takes three calls: declare the file, PUT its bytes to the address handed back, then
// report it complete. The comment that uses the attachment is sent after the last of these.
const std::string kDeclare = "POST " + kApps + "annotation-attachments/uploads";
const std::string kComplete = "POST " + kApps + "annotation-attachments/{id}/complete";
const std::string kPut = "PUT /annotation-uploads/{id}";
const std::string kShot = "GET /annotation-shots/{name}";
// The session forms name no app and no observation. Their preview is followed directly by the
// screenshot read, where the app form has to read the observation first.
const std::string kSessionPreview =
    "POST /api/v1/tovra/v2/sessions/{sid}/annotation-anchor-preview";
const std::string kSessionCreate =
    "POST /api/v1/tovra/v2/sessions/{sid}/grounded-annotation-threads";

// The action is the last path segment, so StatusRoute("resolve") gives "POST
// /api/v1/tovra/v2/apps/{app}/annotation-threads/{id}/resolve".
std::string StatusRoute(const std::string& action) {
  return "POST " + kApps + "annotation-threads/{id}/" + action;
}

class AnnotationsTest : public TamsoTest {
 protected:
  // notes_ is given the id of an app that builds_ creates, so builds_ must be initialised first.
  // Members are initialised in the order of their declarations, not in the order written here.
  AnnotationsTest() : builds_(svc_), notes_(svc_, kKey, builds_.AddApp("Stand-in Shop", "iOS")) {
    app_id_ = builds_.AddApp("Other App", "android");
    // One flat colour, so that a pixel the marker did not touch can be told by its value (10 20
    // 30), and a size from which the anchor's pixel follows.
    notes_.SetScreenshot(SolidPNG(80, 120, 10, 20, 30), "image/png");
    // app_name is the name registered above; this is how a command with --session-id and no --app
    // finds its app. The list test replaces this answer with one that lacks the name.
    svc_.On("GET", kReportContext, Reply::Json({{"id", "r-1"}, {"app_name", "Stand-in Shop"}}));
    // The working directory is the home, so a relative path in a command ("shot.png",
    // "out/dir/p.png") means the same file that WriteFile made or that an assertion looks up under
    // home_.path().
    defaults_ = {.env = {{"TAMSO_API_KEY", kKey}}, .home = home_.path(), .cwd = home_.path()};
  }

  // The stream is a temporary: it is closed, and the bytes are on disk, before the path is
  // returned and the program runs. No directory is created, so name should lie directly in the
  // home.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = home_.path() + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file that cannot be opened reads as an empty string, so a comparison with the expected text
  // then fails instead of the helper.
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The body of the last request to the route that the stand-in logged.
  json LastBody(const std::string& method, const std::string& pattern) const {
    // The pattern is the bare path, without the method that the k... route names carry. With no
    // such request the result is a null document; comparing it, or a field looked up in it, then
    // shows as a plain mismatch.
    auto requests = svc_.Requests(method, pattern);
    return requests.empty() ? json() : requests.back().Json();
  }
  // Pixels of a PNG file as Python's zlib reads them: "x,y r g b a".
  std::vector<std::string> PixelsOf(const std::string& path, std::vector<std::string> points) {
    // Each point is passed as "x,y". The answer begins with a line "size WxH", followed by one
    // line for each point in the order asked, so expected lists have one more entry than there are
    // points.
    std::vector<std::string> args = {harness::SourceDir() + "/tests/e2e/png_pixel.py", path};
    args.insert(args.end(), points.begin(), points.end());
    RunResult r = RunProgram("python3", runOptions(args));
    // EXPECT, not ASSERT, because ASSERT needs a function that returns void. If the script fails,
    // the caller's comparison of the lines reports it as well.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
      lines.push_back(line);
    return lines;
  }

  static constexpr char kKey[] = "annotations-key";
  TempDir home_{"tamso-annotations-home-"};
  // Must stay declared before notes_, whose initialiser calls AddApp on it.
  FakeBuilds builds_;
  FakeTovraAnnotations notes_;
  std::string app_id_;
};

// One row of the verb table: the test's name, the command line, and the exact calls expected from
// it. The name becomes part of the test's name, so it has to be unique and made of letters, digits
// and underscores.
struct VerbCase {
  std::string name;
  std::vector<std::string> args;
  std::vector<std::string> routes;
};

// GoogleTest finds this through the argument's namespace and prints the row's name in a failure.
// Without it the struct would be shown as raw bytes.
void PrintTo(const VerbCase& c, std::ostream* os) {
  *os << c.name;
}

class AnnotationVerbs : public AnnotationsTest, public ::testing::WithParamInterface<VerbCase> {};

// Each verb makes exactly its service calls, in order, and prints one JSON
// document (the rows of `report annotations list` aside).
TEST_P(AnnotationVerbs, CallTheServiceInOrder) {
  const VerbCase& c = GetParam();
  // Written for every row, though just the two rows with --attach read it.
  WriteFile("shot.png", SolidPNG(4, 4, 1, 2, 3));
  RunResult r = run(c.args);
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // Compares length and order, so an extra read fails the row just as a missing or swapped call
  // does.
  EXPECT_THAT(notes_.Routes(), ElementsAreArray(c.routes)) << svc_.Describe();
  // args[2] is the verb, because each row begins with the group, "annotations" and the verb.
  // `tovra annotations list` stays in the check since it prints a document; `report annotations
  // list` prints tabbed rows and falls out.
  if (c.args[2] != "list" || c.args[0] == "tovra") {
    // accept refuses anything after the first document, so a stray line on standard output fails
    // here. The next check fixes the layout: an object, indented by two spaces.
    EXPECT_TRUE(json::accept(r.out)) << r.out;
    EXPECT_EQ(r.out.substr(0, 4), "{\n  ") << r.out;
  }
}

const std::string kThread = FakeTovraAnnotations::kThreadID;
const std::string kComment = FakeTovraAnnotations::kCommentID;

// The rows show when an extra read is due. Resolve without --expected-version first reads the
// thread for its version, while dismiss with version 0 or 7 goes straight to the change. A mention
// adds the members read at the start, so names are known before anything is uploaded. A reply or
// an edit ends by reading the thread again. A marked image of an app's thread costs the thread,
// the observation and the screenshot, even where the verb has just read the thread, which is why
// kGetThread stands twice in ReportGetScreenshot.
INSTANTIATE_TEST_SUITE_P(
    Annotations, AnnotationVerbs,
    ::testing::ValuesIn(std::vector<VerbCase>{
        {"TovraList",
         {"tovra", "annotations", "list", "--app", "Stand-in Shop", "--status", "closed"},
         {kFeedback}},
        {"TovraMembers", {"tovra", "annotations", "members", "--app", "Stand-in Shop"}, {kMembers}},
        {"TovraGet",
         {"tovra", "annotations", "get", kThread, "--app", "Stand-in Shop"},
         {kGetThread}},
        {"TovraCreateDryRun",
         {"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "obs-1",
          "--target", " the blue Continue button ", "--dry-run"},
         {kPreview}},
        {"TovraCreateDryRunWithPreview",
         {"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "obs-1",
          "--target", "the button", "--dry-run", "--preview-out", "marked/p.png"},
         {kPreview, kObservation, kShot}},
        {"TovraCreate",
         {"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "obs-1",
          "--target", "the button", "--body", "Hi @{ana}", "--mention", "ana=u-1", "--attach",
          "shot.png", "--severity", "blocker"},
         {kMembers, kDeclare, kPut, kComplete, kCreate}},
        {"TovraMove",
         {"tovra", "annotations", "move", kThread, "--app", "Stand-in Shop", "--target",
          "the cart"},
         {kGetThread, kPreview, kMove}},
        {"TovraMoveDryRunWithPreview",
         {"tovra", "annotations", "move", kThread, "--app", "Stand-in Shop", "--target", "the cart",
          "--dry-run", "--preview-out", "m.png"},
         {kGetThread, kPreview, kGetThread, kObservation, kShot}},
        {"TovraReply",
         {"tovra", "annotations", "reply", kThread, "--app", "Stand-in Shop", "--body", "Thanks",
          "--attach", "shot.png"},
         {kDeclare, kPut, kComplete, kReply, kGetThread}},
        {"TovraEdit",
         {"tovra", "annotations", "edit", kComment, "--app", "Stand-in Shop", "--body",
          "Edited @{bo}", "--mention", "bo=u-22"},
         {kMembers, kGetComment, kEditComment, kGetThread}},
        {"TovraDelete",
         {"tovra", "annotations", "delete", kComment, "--app", "Stand-in Shop", "--yes"},
         {kDeleteComment}},
        {"TovraResolve",
         {"tovra", "annotations", "resolve", kThread, "--app", "Stand-in Shop"},
         {kGetThread, StatusRoute("resolve")}},
        {"TovraDismissAtVersion",
         {"tovra", "annotations", "dismiss", kThread, "--app", "Stand-in Shop",
          "--expected-version", "0"},
         {StatusRoute("dismiss")}},
        {"TovraReopen",
         {"tovra", "annotations", "reopen", kThread, "--app", "Stand-in Shop"},
         {kGetThread, StatusRoute("reopen")}},
        {"TovraSeverity",
         {"tovra", "annotations", "severity", kThread, "--app", "Stand-in Shop", "--severity",
          "polish"},
         {kGetThread, kSeverity}},
        {"ReportCreateDryRun",
         {"report", "annotations", "create", "--session-id", kSession, "--target", "the button",
          "--dry-run", "--preview-out", "p.png", "--preview-receipt-out", "r.json"},
         {kSessionPreview, kShot}},
        {"ReportCreate",
         {"report", "annotations", "create", "Looks off", "--session-id", kSession, "--target",
          "the button"},
         {kSessionCreate}},
        {"ReportCreateWithPreview",
         {"report", "annotations", "create", "Looks off", "--session-id", kSession, "--target",
          "the button", "--preview-out", "after.png"},
         {kSessionCreate, kGetThread, kObservation, kShot}},
        {"ReportList", {"report", "annotations", "list", "--session-id", kSession}, {kFeedback}},
        {"ReportGet",
         {"report", "annotations", "get", kThread, "--session-id", kSession},
         {kGetThread}},
        {"ReportGetScreenshot",
         {"report", "annotations", "get", kThread, "--app", "Stand-in Shop", "--screenshot-out",
          "pinned.png"},
         {kGetThread, kGetThread, kObservation, kShot}},
        {"ReportReply",
         {"report", "annotations", "reply", kThread, "--session-id", kSession, "--body", "Seen"},
         {kReply, kGetThread}},
        {"ReportResolve",
         {"report", "annotations", "resolve", kThread, "--session-id", kSession},
         {kGetThread, StatusRoute("resolve")}},
        {"ReportDismiss",
         {"report", "annotations", "dismiss", kThread, "--app", "Stand-in Shop",
          "--expected-version", "7"},
         {StatusRoute("dismiss")}},
        {"ReportReopen",
         {"report", "annotations", "reopen", kThread, "--session-id", kSession},
         {kGetThread, StatusRoute("reopen")}},
        {"ReportSeverity",
         {"report", "annotations", "severity", kThread, "--session-id", kSession, "--clear"},
         {kGetThread, kSeverity}},
    }),
    [](const ::testing::TestParamInfo<VerbCase>& info) { return info.param.name; });

TEST_F(AnnotationsTest, RequestsCarryWhatTheFlagsSay) {
  WriteFile("shot.png", SolidPNG(4, 4, 1, 2, 3));
  // The input is untidy on purpose: blanks around the target, the severity and the mention's
  // equals sign, a request id in braces and capitals, and the mentions given in the reverse of
  // their order in the body.
  RunResult create = run({"tovra",
                          "annotations",
                          "create",
                          "--app",
                          "Stand-in Shop",
                          "--observation",
                          "obs-1",
                          "--target",
                          " the button ",
                          "--body",
                          "héllo @{x} 😀 @{y}",
                          "--mention",
                          "y = u-22",
                          "--mention",
                          "x=u-1",
                          "--client-request-id",
                          "{0D000000-0000-4000-8000-000000000001}",
                          "--severity",
                          " issue ",
                          "--attach",
                          "shot.png"});
  ASSERT_EQ(create.exit_code, 0) << create.Describe();
  // The whole of standard error, so nothing else may be printed there. The id appears in its
  // tidied form, the one a retry would pass.
  EXPECT_EQ(create.err, std::string("Request ID: ") + kRequestID + "\n");
  json body = LastBody("POST",
                       "/api/v1/tovra/v2/apps/{app}/observations/{obs}/"
                       "grounded-annotation-threads");
  // Each alias becomes the member's name, and the offsets count in the text after that. "@Ana"
  // fills units 6 to 9, so its end is 10, one past the last. A blank, the emoji at 11 and 12, and
  // a blank follow, so "@Bo" starts at 14 and ends at 17. The list follows the body, not the order
  // of the flags.
  EXPECT_EQ(body["body"], "héllo @Ana 😀 @Bo");
  EXPECT_EQ(body["client_request_id"], kRequestID);
  EXPECT_EQ(body["target"], "the button");
  EXPECT_EQ(body["severity"], "issue");
  // "héllo " is six units, the emoji two.
  EXPECT_EQ(body["mentions"],
            (json::array({{{"end_utf16", 10}, {"start_utf16", 6}, {"user_id", "u-1"}},
                          {{"end_utf16", 17}, {"start_utf16", 14}, {"user_id", "u-22"}}})));
  // ASSERT, since an empty list on both sides would make the comparison below agree about nothing.
  ASSERT_EQ(body["attachment_ids"].size(), 1u);
  json result = json::parse(create.out);
  EXPECT_EQ(result["attachment_ids"], body["attachment_ids"]);
  EXPECT_EQ(result["client_request_id"], kRequestID);
  // Null for a first create. The retry test further down shows the other case, where the service
  // marks a replay and the value is true.
  EXPECT_EQ(result["idempotent_replay"], nullptr);
  EXPECT_EQ(result["thread"]["id"], kThread);
  // Escaped as every printed document; keys of the built object sorted.
  EXPECT_THAT(
      create.out,
      HasSubstr("\"tovra_url\": \"https://app.stand-in.invalid/t/1?a=\\u003cb\\u003e\\u0026c\""));
  EXPECT_LT(create.out.find("\"attachment_ids\""), create.out.find("\"client_request_id\""));
  // The upload id derives from the request id and the position.
  json declared = LastBody("POST", "/api/v1/tovra/v2/apps/{app}/annotation-attachments/uploads");
  // A literal can stand here because the id is computed, not random: the 5 that opens the third
  // group marks a name-based UUID. The same request id and position give the same upload id on a
  // retry.
  EXPECT_EQ(declared["client_upload_id"], "e42183d1-4a71-534f-9d9d-94821413a576");
  EXPECT_EQ(declared["content_type"], "image/png");
  EXPECT_EQ(declared["filename"], "shot.png");
  // The size declared is that of the file on disk; the picture is built a second time here with
  // the same arguments.
  EXPECT_EQ(declared["byte_size"], SolidPNG(4, 4, 1, 2, 3).size());

  RunResult edit =
      run({"tovra", "annotations", "edit", kComment, "--app", "Stand-in Shop", "--body", "plain"});
  ASSERT_EQ(edit.exit_code, 0) << edit.Describe();
  json patch = LastBody("PATCH", "/api/v1/tovra/v2/apps/{app}/annotation-comments/{id}");
  // The whole body is compared, so no field may be added unnoticed. A new text without mentions
  // sends mentions as null, and version 4 is the comment's own, read just before, not the thread's
  // 3.
  EXPECT_EQ(patch, (json{{"body", "plain"}, {"expected_version", 4}, {"mentions", nullptr}}));

  RunResult clear = run(
      {"tovra", "annotations", "edit", kComment, "--app", "Stand-in Shop", "--clear-attachments"});
  ASSERT_EQ(clear.exit_code, 0) << clear.Describe();
  patch = LastBody("PATCH", "/api/v1/tovra/v2/apps/{app}/annotation-comments/{id}");
  // An edit of the attachments alone leaves out body and mentions altogether, unlike the edit
  // above, which sends mentions as null along with its new text.
  EXPECT_EQ(patch, (json{{"clear_attachments", true}, {"expected_version", 4}}));

  // A move sends the preview's normalised point and the thread's version,
  // or the version given (0 included).
  RunResult move = run(
      {"tovra", "annotations", "move", kThread, "--app", "Stand-in Shop", "--target", "the cart"});
  ASSERT_EQ(move.exit_code, 0) << move.Describe();
  const char* kAnchor = "/api/v1/tovra/v2/apps/{app}/annotation-threads/{id}/anchor";
  // 0.5 and 0.25 are fractions of the picture's width and height: on the 80x120 screenshot that is
  // pixel 40,30. Version 3 comes from the thread read before the move.
  EXPECT_EQ(LastBody("PATCH", kAnchor), (json{{"expected_version", 3}, {"x", 0.5}, {"y", 0.25}}));
  RunResult pinned = run({"tovra", "annotations", "move", kThread, "--app", "Stand-in Shop",
                          "--target", "the cart", "--expected-version", "0"});
  ASSERT_EQ(pinned.exit_code, 0) << pinned.Describe();
  // Zero is a version like another. Code that took 0 to mean "flag not given" would read the
  // thread and send its number instead.
  EXPECT_EQ(LastBody("PATCH", kAnchor)["expected_version"], 0);
  RunResult dry = run({"tovra", "annotations", "move", kThread, "--app", "Stand-in Shop",
                       "--target", "the cart", "--dry-run"});
  ASSERT_EQ(dry.exit_code, 0) << dry.Describe();
  json moved = json::parse(dry.out);
  // Two moves have gone through by now, the first of them sent against version 3. A change to the
  // number of moves above may need another number here.
  EXPECT_EQ(moved["current_version"], 5);
  EXPECT_EQ(moved["thread_id"], kThread);
  // Without --preview-out there is no image, and the field is null.
  EXPECT_EQ(moved["preview_path"], nullptr);

  RunResult sev = run({"report", "annotations", "severity", kThread, "--session-id", kSession,
                       "--clear", "--expected-version", "0"});
  ASSERT_EQ(sev.exit_code, 0) << sev.Describe();
  // Clearing is told by leaving severity out: the body holds nothing but the version, here again a
  // given 0.
  EXPECT_EQ(LastBody("PATCH", "/api/v1/tovra/v2/apps/{app}/annotation-threads/{id}/severity"),
            (json{{"expected_version", 0}}));
  auto scoped =
      svc_.Requests("PATCH", "/api/v1/tovra/v2/apps/{app}/annotation-threads/{id}/severity");
  ASSERT_FALSE(scoped.empty());
  // A report command given a session passes it on as a query parameter of the change, beside the
  // app in the path.
  EXPECT_EQ(scoped.back().Query("session_id"), kSession);
}

TEST_F(AnnotationsTest, ARefusedSignedAddressIsDeclaredAgainOnce) {
  const std::string bytes = SolidPNG(6, 6, 9, 9, 9);
  WriteFile("shot.png", bytes);
  // One refusal with status 403; the PUT after it is accepted.
  notes_.RefuseUploads(1, 403);
  RunResult r = run({"tovra", "annotations", "reply", kThread, "--app", "Stand-in Shop", "--body",
                     "see", "--attach", "shot.png", "--client-request-id", kRequestID});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  // The refused address is not tried again: the file is declared anew and the bytes go to the
  // address from that answer. Completion and the reply come after the PUT that succeeded.
  EXPECT_THAT(notes_.Routes(),
              ElementsAreArray({kDeclare, kPut, kDeclare, kPut, kComplete, kReply, kGetThread}));
  json result = json::parse(r.out);
  // Two declarations, yet one attachment in the result. Listing each declaration would attach the
  // file twice.
  ASSERT_EQ(result["attachment_ids"].size(), 1u);
  const std::string id = result["attachment_ids"][0];
  EXPECT_EQ(notes_.Uploaded(id), bytes);
  EXPECT_EQ(
      LastBody("POST",
               "/api/v1/tovra/v2/apps/{app}/annotation-threads/{id}/replies")["attachment_ids"],
      json::array({id}));

  // The same request id again: the stored file is not sent again, and the
  // service tells the replay.
  RunResult again =
      run({"tovra", "annotations", "reply", kThread, "--app", "Stand-in Shop", "--body", "see",
           "--attach", "shot.png", "--client-request-id", kRequestID});
  ASSERT_EQ(again.exit_code, 0) << again.Describe();
  json replay = json::parse(again.out);
  EXPECT_EQ(replay["attachment_ids"], result["attachment_ids"]);
  EXPECT_EQ(replay["idempotent_replay"], true);
  // Both PUTs belong to the first run, one refused and one accepted. The count staying at 2 shows
  // that the second run uploaded nothing.
  EXPECT_EQ(svc_.Requests("PUT", "/annotation-uploads/{id}").size(), 2u);
}

TEST_F(AnnotationsTest, ASecondRefusalFailsWithWhatARetryNeeds) {
  WriteFile("a.png", SolidPNG(2, 2, 1, 1, 1));
  WriteFile("b.png", SolidPNG(3, 3, 1, 1, 1));
  // The first file goes through; the second's address is refused twice.
  notes_.RefuseUploads(2, 403, 1);
  // One --attach may hold several files parted by commas; they are uploaded one after the other in
  // that order.
  RunResult r = run({"--json", "tovra", "annotations", "create", "--app", "Stand-in Shop",
                     "--observation", "obs-1", "--target", "t", "--body", "b", "--attach",
                     "a.png,b.png", "--client-request-id", kRequestID});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // a.png takes its three calls, then b.png is declared and refused twice. There is no third try,
  // no completion for b.png, and no create.
  EXPECT_THAT(notes_.Routes(),
              ElementsAreArray({kDeclare, kPut, kComplete, kDeclare, kPut, kDeclare, kPut}));
  const std::string request_line = std::string("Request ID: ") + kRequestID + "\n";
  const std::string retry_line =
      std::string("Retry the exact same payload with --client-request-id ") + kRequestID + "\n";
  // Joined into one string, so the two lines must stand directly after each other.
  EXPECT_THAT(r.err, HasSubstr(request_line + retry_line));
  EXPECT_THAT(r.err, HasSubstr("Error: upload attachment \"b.png\": upload failed with status "
                               "403 (AccessDenied)\n"));
  json doc = json::parse(r.out);
  // With --json a failed command still prints a document, so a script can read the request id it
  // needs for the retry from standard output.
  EXPECT_EQ(doc["client_request_id"], kRequestID);
  // Lists both files, b.png too although its upload failed, and lists it once although it was
  // declared twice.
  EXPECT_EQ(doc["attachment_ids"], json::array({"a7000000-0000-4000-8000-000000000001",
                                                "a7000000-0000-4000-8000-000000000002"}));
  EXPECT_THAT(doc["error"].get<std::string>(), HasSubstr("upload attachment"));
  // No thread may exist after a failed upload, or the retry that the message asks for would meet a
  // thread without its attachments.
  EXPECT_TRUE(svc_.Requests("POST",
                            "/api/v1/tovra/v2/apps/{app}/observations/{obs}/"
                            "grounded-annotation-threads")
                  .empty());

  // A failure before any upload lists no attachment.
  RunResult app = run({"--json", "tovra", "annotations", "reply", kThread, "--app", "Nowhere",
                       "--body", "b", "--client-request-id", kRequestID});
  EXPECT_EQ(app.exit_code, 1);
  // The app is looked up before any file is declared. The list is then null rather than empty, and
  // the whole document is compared, so no other field may appear.
  EXPECT_EQ(json::parse(app.out), (json{{"attachment_ids", nullptr},
                                        {"client_request_id", kRequestID},
                                        {"error", "app not found"}}));
}

TEST_F(AnnotationsTest, TheMarkedPreviewHasTheMarkerAtTheAnchor) {
  // out/dir does not exist in the new home; the command has to create it.
  RunResult r =
      run({"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "obs-1",
           "--target", "the button", "--dry-run", "--preview-out", "out/dir/p.png"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << svc_.Describe();
  json result = json::parse(r.out);
  EXPECT_EQ(result["dry_run"], true);
  EXPECT_EQ(result["preview_path"], "out/dir/p.png");
  EXPECT_EQ(result["grounding"]["pixel_x"], FakeTovraAnnotations::kPixelX);
  EXPECT_EQ(r.err, "") << "a dry run prints no request id";
  const std::string path = home_.path() + "/out/dir/p.png";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  // Exactly read and write for the owner: the screenshot may show private content, so group and
  // others get nothing. The ASSERT above keeps a failed stat from being judged by a zeroed struct.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  const int x = FakeTovraAnnotations::kPixelX, y = FakeTovraAnnotations::kPixelY;
  auto at = [&](int dx, int dy) { return std::to_string(x + dx) + "," + std::to_string(y + dy); };
  // Walks outwards from the anchor: red up to 11 pixels away, the white ring from 12 to 14, and
  // the screenshot's own colour at 15. The last point lies 14 above the anchor and checks the ring
  // in the other direction. Alpha 230 shows that the ring replaces the pixels under it; blended
  // over an opaque picture it would read 255.
  EXPECT_THAT(PixelsOf(path, {at(0, 0), at(11, 0), at(12, 0), at(14, 0), at(15, 0), at(0, -14)}),
              ElementsAreArray(std::vector<std::string>{
                  "size 80x120", at(0, 0) + " 226 49 49 255", at(11, 0) + " 226 49 49 255",
                  at(12, 0) + " 255 255 255 230", at(14, 0) + " 255 255 255 230",
                  at(15, 0) + " 10 20 30 255", at(0, -14) + " 255 255 255 230"}));

  // A thumbnail found when the observation has no screenshot address; a
  // WebP fails to decode.
  notes_.SetObservationScreenshotKey("thumbnail_url");
  notes_.SetScreenshot("RIFF\x10\0\0\0WEBPVP8 ", "image/webp");
  RunResult webp = run({"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation",
                        "obs-1", "--target", "the button", "--dry-run", "--preview-out", "w.png"});
  // In a dry run the image is part of what was asked for, so a failed decode fails the command.
  // After a create the same failure is just a warning, as the test of the refused create shows.
  EXPECT_EQ(webp.exit_code, 1);
  EXPECT_THAT(webp.err, HasSubstr("Error: decode preview screenshot: unknown image format\n"));
  // Decoding comes before writing, so a failure leaves no empty or half-written file at the path.
  EXPECT_FALSE(stdfs::exists(home_.path() + "/w.png"));
  notes_.SetObservationScreenshotKey("");
  RunResult none = run({"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation",
                        "obs-1", "--target", "the button", "--dry-run", "--preview-out", "w.png"});
  EXPECT_THAT(none.err,
              HasSubstr("Error: Tovra observation obs-1 did not include a screenshot URL\n"));
}

// A PNG header of 20,000 x 20,000 pixels (1.6 GB as RGBA) behind a few
// bytes of data.
std::string HugePNGHeader() {
  // Starts from a valid small picture and changes its size fields, so that everything else about
  // the file stays well formed.
  std::string png = SolidPNG(1, 1, 0, 0, 0);
  // Width and height are bytes 16..23, inside IHDR, whose CRC follows.
  std::string ihdr = png.substr(12, 17);
  // Width first, then height, each as four bytes with the highest first: 20000 is 0x4E20, so the
  // bytes are 00 00 4E 20. Index 4 skips the chunk's type, which leads this string.
  for (int i = 0; i < 2; ++i) {
    const uint32_t v = 20000;
    for (int b = 0; b < 4; ++b)
      ihdr[4 + i * 4 + b] = static_cast<char>((v >> (24 - 8 * b)) & 0xFF);
  }
  // The checksum has to match the new size. With the old one a decoder could refuse the file as
  // damaged, and the test would not reach the pixel limit.
  uint32_t crc = 0;
  {
    // CRC-32 of the chunk type and data, as zlib computes it.
    std::vector<uint32_t> table(256);
    // One entry for each byte value, so the loop below can take a byte at a time instead of a bit.
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k)
        c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    // This checksum starts from all ones and is inverted at the end; leaving out either step gives
    // a value that a PNG reader rejects.
    crc = 0xFFFFFFFFu;
    for (unsigned char ch : ihdr)
      crc = table[(crc ^ ch) & 0xFF] ^ (crc >> 8);
    crc ^= 0xFFFFFFFFu;
  }
  // The first 12 bytes are the signature (8) and the chunk's length (4). The length stays right,
  // because the header data keeps its 13 bytes.
  std::string out = png.substr(0, 12) + ihdr;
  for (int b = 0; b < 4; ++b)
    out.push_back(static_cast<char>((crc >> (24 - 8 * b)) & 0xFF));
  // 12 bytes before the chunk's type, 17 of type and data and 4 of checksum make 33, where the
  // untouched rest of the small picture begins.
  out += png.substr(33);
  out += std::string(2048, '\0');  // a few KB in all
  return out;
}

// Peak resident memory of a run under /usr/bin/time, in KiB.
long PeakKiB(const RunResult& r) {
  // The label as GNU time prints it with -v; the report goes to standard error, together with what
  // the program itself writes there.
  const std::string key = "Maximum resident set size (kbytes): ";
  size_t at = r.err.find(key);
  // -1 when the report is missing. The number ends at the line break, where stol stops reading.
  return at == std::string::npos ? -1 : std::stol(r.err.substr(at + key.size()));
}

TEST_F(AnnotationsTest, AnImageOverThePixelBudgetIsRefusedBeforeDecoding) {
  notes_.SetScreenshot(HugePNGHeader(), "image/png");
  std::vector<std::string> dry = {"tovra",         "annotations",   "create", "--app",
                                  "Stand-in Shop", "--observation", "obs-1",  "--target",
                                  "the button",    "--dry-run"};
  // Differs from the baseline by the image flag alone, so the difference in memory is what
  // handling the image costs.
  std::vector<std::string> marked = dry;
  marked.insert(marked.end(), {"--preview-out", "huge.png"});
  // Takes the arguments by value, since it puts the options of time and the program's path in
  // front of them. time passes on the exit code of the program it ran, so the checks of exit_code
  // below still speak of the command.
  auto timed = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {"-v", TamsoBinary()});
    return RunProgram("/usr/bin/time", runOptions(args));
  };
  // The same command without the image is the baseline (the sanitizers'
  // own memory included).
  RunResult baseline = timed(dry);
  ASSERT_EQ(baseline.exit_code, 0) << baseline.Describe();
  RunResult r = timed(marked);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // 20000 times 20000 is 400,000,000 pixels, ten times the limit. The size is known from the
  // header alone.
  EXPECT_THAT(r.err, HasSubstr("Error: decode preview screenshot: image of 20000x20000 pixels "
                               "exceeds the limit of 40000000 pixels\n"));
  EXPECT_FALSE(stdfs::exists(home_.path() + "/huge.png"));
  // Both peaks must have been read: a -1 from a missing report would make the difference below
  // meaningless.
  ASSERT_GT(PeakKiB(baseline), 0) << baseline.err;
  ASSERT_GT(PeakKiB(r), 0) << r.err;
  // The bound is 64 MiB, in KiB like the measurements. Decoding would take about 1.6 GB, so the
  // margin leaves room for noise between two runs and still catches a decoder that allocates first
  // and checks later.
  EXPECT_LT(PeakKiB(r) - PeakKiB(baseline), 64 * 1024)
      << "peak " << PeakKiB(r) << " KiB against " << PeakKiB(baseline) << " KiB";
}

// Follows one receipt from the dry run that writes it, through two creates that must refuse it, to
// the create that uses it.
TEST_F(AnnotationsTest, ADryRunsReceiptCarriesTheGroundingIntoACreate) {
  RunResult dry = run({"report", "annotations", "create", "--session-id", kSession, "--target",
                       " the Pay button ", "--role", " before ", "--dry-run", "--preview-out",
                       "p.png", "--preview-receipt-out", "receipt.json"});
  ASSERT_EQ(dry.exit_code, 0) << dry.Describe() << svc_.Describe();
  json result = json::parse(dry.out);
  EXPECT_EQ(result["dry_run"], true);
  EXPECT_EQ(result["preview_path"], "p.png");
  EXPECT_EQ(result["preview_receipt_path"], "receipt.json");
  EXPECT_EQ(result["session_id"], kSession);
  // Standard output names the file the receipt was written to, but shows neither the receipt nor
  // the screenshot's address.
  EXPECT_THAT(dry.out, Not(HasSubstr(FakeTovraAnnotations::kReceipt)));
  EXPECT_THAT(dry.out, Not(HasSubstr("screenshot_url")));
  // The service gets the target and the role without their surrounding blanks.
  EXPECT_EQ(LastBody("POST", "/api/v1/tovra/v2/sessions/{sid}/annotation-anchor-preview"),
            (json{{"screenshot_role", "before"}, {"target", "the Pay button"}}));
  const std::string receipt_path = home_.path() + "/receipt.json";
  // The exact bytes, order of fields included and no line break at the end. The target is stored
  // trimmed but the role as it was typed, blanks and all; the mismatch tested below rests on that.
  EXPECT_EQ(ReadFile(receipt_path),
            std::string(R"({"version":1,"session_id":")") + kSession +
                R"(","target":"the Pay button","screenshot_role":" before ","preview_receipt":")" +
                FakeTovraAnnotations::kReceipt + "\"}");
  struct stat st {};
  ASSERT_EQ(::stat(receipt_path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // 40 is half of 80 and 30 a quarter of 120, the same fractions that a move sends as 0.5 and
  // 0.25. The centre of the marker is red.
  EXPECT_THAT(PixelsOf(home_.path() + "/p.png", {"40,30"}),
              ElementsAreArray({"size 80x120", "40,30 226 49 49 255"}));
  // The outputs lie directly in the home, so a flat listing is enough to show that no working file
  // with this name was left beside them.
  for (const auto& entry : stdfs::directory_iterator(home_.path())) {
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".tamso-annotation-preview")));
  }

  // A role given as typed differently fails; none adopts the receipt's.
  RunResult role = run({"report", "annotations", "create", "body", "--session-id", kSession,
                        "--preview-receipt", "receipt.json", "--role", "before"});
  // "before" against the stored " before ": the comparison is made on the text as typed, so even a
  // difference in blanks counts as another role.
  EXPECT_EQ(role.exit_code, 1);
  EXPECT_THAT(role.err, HasSubstr("Error: --role does not match the preview receipt\n"));
  RunResult other = run({"report", "annotations", "create", "body", "--session-id", kOtherSession,
                         "--preview-receipt", "receipt.json"});
  EXPECT_EQ(other.exit_code, 1);
  EXPECT_THAT(other.err, HasSubstr(std::string("Error: preview receipt belongs to session ") +
                                   kSession + ", not " + kOtherSession + "\n"));
  // Both refusals come from comparing the flags with the file, before anything is sent. A create
  // that slipped through would pin the comment under the wrong session or role.
  EXPECT_TRUE(
      svc_.Requests("POST", "/api/v1/tovra/v2/sessions/{sid}/grounded-annotation-threads").empty());

  // Gives neither --target nor --role, so both have to come from the receipt.
  RunResult create =
      run({"report", "annotations", "create", "  It is clipped  ", "--session-id", kSession,
           "--preview-receipt", "receipt.json", "--client-request-id", kRequestID});
  ASSERT_EQ(create.exit_code, 0) << create.Describe();
  // The role is trimmed on its way out though the file holds it with blanks, and the receipt goes
  // along, which carries the grounding of the dry run into the thread.
  EXPECT_EQ(LastBody("POST", "/api/v1/tovra/v2/sessions/{sid}/grounded-annotation-threads"),
            (json{{"body", "It is clipped"},
                  {"client_request_id", kRequestID},
                  {"preview_receipt", FakeTovraAnnotations::kReceipt},
                  {"screenshot_role", "before"},
                  {"target", "the Pay button"}}));
  json created = json::parse(create.out);
  EXPECT_EQ(created["preview_path"], nullptr);
  EXPECT_EQ(created["session_id"], kSession);
  // Without --preview-out no image is tried, so the field for its failure is absent rather than
  // null.
  EXPECT_FALSE(created.contains("preview_error"));
  EXPECT_TRUE(stdfs::exists(receipt_path)) << "a receipt stays after use";
}

TEST_F(AnnotationsTest, ReportListRowsAndTheAppOfTheSession) {
  notes_.SetNextCursor("c-2");
  RunResult rows = run({"report", "annotations", "list", "--session-id", kSession});
  ASSERT_EQ(rows.exit_code, 0) << rows.Describe();
  // The columns, parted by tabs, are id, severity, status, time and text. In the second row the
  // severity is missing and printed as "none", and the text is empty, so its line ends in a tab;
  // the number of columns stays the same for scripts.
  EXPECT_EQ(rows.out, std::string(kThread) +
                          "\tissue\topen\t2026-03-01T09:05:07Z\tButton is clipped\n"
                          "7a000000-0000-4000-8000-000000000002\tnone\topen\t"
                          "2026-03-01T09:05:07Z\t\n");
  // The hint goes to standard error, which leaves standard output to the rows. With --json below,
  // the cursor is in the document and nothing is printed here.
  EXPECT_EQ(rows.err, "More threads available: --cursor c-2\n");
  auto listed = svc_.Requests("GET", "/api/v1/tovra/v2/annotations/feedback");
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0].Query("session_id"), kSession);
  // Neither flag was given: the defaults are open threads of all severities, and both are sent
  // explicitly.
  EXPECT_EQ(listed[0].Query("status"), "open");
  EXPECT_EQ(listed[0].Query("severity"), "all");
  EXPECT_EQ(svc_.Requests("GET", kReportContext).size(), 1u);

  RunResult page = run({"report", "annotations", "list", "--session-id", kSession, "--json"});
  ASSERT_EQ(page.exit_code, 0) << page.Describe();
  EXPECT_EQ(json::parse(page.out)["next_cursor"], "c-2");
  EXPECT_EQ(page.err, "");

  // --app skips the session: no report context, no session parameter.
  RunResult app = run({"report", "annotations", "list", "--app", "Stand-in Shop", "--session-id",
                       kSession, "--json"});
  ASSERT_EQ(app.exit_code, 0) << app.Describe();
  // The two reads are those of the two runs before. This run names the session too, yet --app wins
  // and the count stays.
  EXPECT_EQ(svc_.Requests("GET", kReportContext).size(), 2u);
  EXPECT_FALSE(
      svc_.Requests("GET", "/api/v1/tovra/v2/annotations/feedback").back().HasQuery("session_id"));

  // From here on the report has no app_name, as for a session whose app is not known yet. The
  // command must say which flag helps instead of guessing an app.
  svc_.On("GET", kReportContext, Reply::Json({{"id", "r-1"}}));
  RunResult none = run({"report", "annotations", "get", kThread, "--session-id", kSession});
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.err, HasSubstr(std::string("Error: session ") + kSession +
                                  " has no app context yet; pass --app <name-or-id>\n"));
  RunResult bad = run({"report", "annotations", "get", kThread, "--session-id", "../x"});
  EXPECT_EQ(bad.exit_code, 1);
  // The id would become part of a request path, so "../x" is refused for its form. The message
  // keeps both layers: what was being done, then why it failed.
  EXPECT_THAT(bad.err, HasSubstr("Error: resolve app for session ../x (pass --app to provide it "
                                 "directly): invalid session id \"../x\": must be a UUID\n"));
}

// One command line and the message it must end with, without the "Error: " before it and the line
// break after it. The rows have no names, so GoogleTest numbers them.
struct InputCase {
  std::vector<std::string> args;
  std::string error;
};

// As the tests are numbered, the command line is what tells a reader which row failed.
void PrintTo(const InputCase& c, std::ostream* os) {
  *os << ::testing::PrintToString(c.args);
}

class AnnotationInputs : public AnnotationsTest, public ::testing::WithParamInterface<InputCase> {};

// Input errors end the command before any annotation call.
TEST_P(AnnotationInputs, FailBeforeAnyServiceCall) {
  RunResult r = run(GetParam().args);
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  // The line break fixes the end of the message, so a longer one does not pass. Other lines may
  // stand around it.
  EXPECT_THAT(r.err, HasSubstr("Error: " + GetParam().error + "\n"));
  // Routes() holds annotation calls; a look-up of the app may still have been made before the
  // error.
  EXPECT_THAT(notes_.Routes(), ::testing::IsEmpty());
}

// App "A" is not registered, so a row that names it and gets its own message shows that the flags
// are checked before the app is looked up; otherwise the error would be "app not found". The
// limits are tried one above the top, 101 and 26. An empty --severity counts as given in a dry
// run. The last row has neither app nor session and fails for want of a running one.
INSTANTIATE_TEST_SUITE_P(
    Annotations, AnnotationInputs,
    ::testing::ValuesIn(std::vector<InputCase>{
        {{"tovra", "annotations", "list", "--app", "A", "--status", "Open"},
         "--status must be open, resolved, dismissed, closed, or all"},
        {{"tovra", "annotations", "list", "--app", "A", "--limit", "101"},
         "--limit must be between 1 and 100"},
        {{"tovra", "annotations", "members", "--app", "A", "--limit", "26"},
         "--limit must be between 1 and 25"},
        {{"tovra", "annotations", "create", "--app", "A", "--observation", "o", "--target", " "},
         "--observation and --target are required"},
        {{"tovra", "annotations", "create", "--app", "A", "--observation", "o", "--target", "t",
          "--preview-out", "p.png"},
         "--preview-out is valid only with --dry-run"},
        {{"tovra", "annotations", "create", "--app", "A", "--observation", "o", "--target", "t",
          "--dry-run", "--severity", ""},
         "--dry-run prohibits comment bodies, severity, mentions, and attachments"},
        {{"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "o",
          "--target", "t", "--body", "x", "--severity", "Blocker"},
         "invalid --severity \"Blocker\": use blocker, issue, or polish"},
        {{"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "o",
          "--target", "t"},
         "exactly one of --body or --body-file is required"},
        {{"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "o",
          "--target", "t", "--body", "x", "--client-request-id", "nope"},
         "--client-request-id must be a UUID: invalid UUID length: 4"},
        {{"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "o",
          "--target", "t", "--body", "x @{a}", "--mention", "a.b=u-1"},
         "invalid --mention \"a.b=u-1\"; expected alias=user-id"},
        {{"tovra", "annotations", "create", "--app", "Stand-in Shop", "--observation", "o",
          "--target", "t", "--body", "x", "--mention", "a=u-1"},
         "mention alias \"a\" must appear exactly once as @{a}"},
        {{"tovra", "annotations", "move", "t", "--app", "A", "--target", ""},
         "--target is required"},
        {{"tovra", "annotations", "edit", "c", "--app", "A"},
         "provide a body or an attachment change"},
        {{"tovra", "annotations", "edit", "c", "--app", "A", "--body", "x", "--body-file", "f"},
         "only one of --body or --body-file may be used"},
        {{"tovra", "annotations", "delete", "c", "--app", "A"},
         "--yes is required to delete an annotation comment"},
        {{"tovra", "annotations", "severity", "t", "--app", "A"},
         "provide --severity <blocker|issue|polish> or --clear"},
        {{"tovra", "annotations", "severity", "t", "--app", "A", "--clear", "--severity", "issue"},
         "--severity and --clear are mutually exclusive"},
        {{"report", "annotations", "create", "--session-id", kSession, "--role", "side"},
         "--role must be before or after"},
        {{"report", "annotations", "create", "--session-id", kSession, "--action", "x"},
         "--action must be a UUID: invalid UUID length: 1"},
        {{"report", "annotations", "create", "b", "--session-id", kSession, "--dry-run"},
         "body is not accepted with --dry-run"},
        {{"report", "annotations", "create", "--session-id", kSession, "--dry-run", "--target", "t",
          "--preview-out", "p.png"},
         "--dry-run requires --preview-out and --preview-receipt-out"},
        {{"report", "annotations", "create", "--session-id", kSession, "--dry-run", "--target", "t",
          "--preview-out", "p.png", "--preview-receipt-out", "r", "--mention", "a=b"},
         "--severity, --mention, --client-request-id, and --preview-receipt are not accepted "
         "with --dry-run"},
        {{"report", "annotations", "create", "b", "--body", "c", "--session-id", kSession},
         "positional body cannot be combined with --body or --body-file"},
        {{"report", "annotations", "create", "  ", "--session-id", kSession},
         "annotation body cannot be empty"},
        {{"report", "annotations", "create", "b", "--session-id", kSession},
         "--target is required unless --preview-receipt is provided"},
        {{"report", "annotations", "list", "--session-id", kSession, "--severity", "low"},
         "--severity must be all, blocker, issue, polish, or none"},
        {{"report", "annotations", "list"},
         "no active device session (pass --session-id to target one directly): no active device "
         "sessions. Start one with 'tamso device start'"},
    }));

TEST_F(AnnotationsTest, ARefusedCreateTellsHowToRetry) {
  svc_.Script("POST", "/api/v1/tovra/v2/sessions/{sid}/grounded-annotation-threads",
              {Reply::Error(409, "client_request_id reused with another payload")});
  RunResult r = run({"report", "annotations", "create", "b", "--session-id", kSession, "--target",
                     "t", "--client-request-id", kRequestID, "--json"});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  const std::string request_line = std::string("Request ID: ") + kRequestID + "\n";
  const std::string retry_line =
      std::string("Retry the exact same payload with --client-request-id ") + kRequestID + "\n";
  // ASSERT, because the comparison of positions below means something only if both lines were
  // found.
  ASSERT_THAT(r.err, HasSubstr(request_line));
  ASSERT_THAT(r.err, HasSubstr(retry_line));
  // Order is all that is asked here, not that one line follows directly on the other: the id comes
  // first, then how to use it.
  EXPECT_LT(r.err.find(request_line), r.err.find(retry_line));
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["client_request_id"], kRequestID);
  // The report form takes no attachments, so the field is absent, where the Tovra commands print a
  // list or null.
  EXPECT_FALSE(doc.contains("attachment_ids"));
  EXPECT_THAT(doc["error"].get<std::string>(), HasSubstr("client_request_id reused"));

  // A failed marked image after the create is a warning.
  notes_.SetScreenshot("not an image", "image/png");
  RunResult warned = run({"report", "annotations", "create", "b", "--session-id", kSession,
                          "--target", "t", "--preview-out", "after.png"});
  // The thread exists by the time the image fails, so the command succeeds. A failure code would
  // invite another create.
  ASSERT_EQ(warned.exit_code, 0) << warned.Describe();
  json created = json::parse(warned.out);
  // The document tells the two results apart: no path for the image, and the reason beside it,
  // while the warning on standard error names the thread that was made.
  EXPECT_EQ(created["preview_path"], nullptr);
  EXPECT_THAT(created["preview_error"].get<std::string>(), HasSubstr("decode preview screenshot"));
  EXPECT_THAT(warned.err, HasSubstr(std::string("Thread ") + kThread +
                                    " is available, but the preview download failed: decode "
                                    "preview screenshot"));
}

TEST_F(AnnotationsTest, AnOversizedAttachmentIsRefusedAndReachesTelemetry) {
  // Gives the telemetry post an answer, so that it is logged like any other request.
  svc_.On("POST", "/api/v1/telemetry/cli-analytics", Reply::Json({{"ok", true}}));
  // 10,485,761 bytes, one more than 10 MiB. The content is no picture, so the refusal and the
  // "image" tier below rest on the size and on the name, whose capital .PNG must count as well.
  WriteFile("big.PNG", std::string(10 * 1024 * 1024 + 1, 'x'));
  RunResult r = run({"tovra", "annotations", "reply", kThread, "--app", "Stand-in Shop", "--body",
                     "b", "--attach", "big.PNG"},
                    {.unset = {"TAMSO_TELEMETRY_DISABLED"}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Error: attachment \"big.PNG\" exceeds the 10 MiB limit\n"));
  // The size is checked before the first declaration, so the service hears nothing of the file.
  EXPECT_THAT(notes_.Routes(), ::testing::IsEmpty());
  auto posted = svc_.WaitForRequest("POST", "/api/v1/telemetry/cli-analytics");
  ASSERT_TRUE(posted) << svc_.Describe();
  json events = posted->Json()["events"];
  // The second event describes the failure. The ASSERT guards the index that is used next.
  ASSERT_EQ(events.size(), 2u) << events.dump();
  const json& failed = events[1]["properties"];
  EXPECT_EQ(failed["domain"], "tovra_annotation_attachment");
  EXPECT_EQ(failed["domain_status"], "size_limit_rejected");
  EXPECT_EQ(failed["attachment_tier"], "image");
  // Just over 10 MiB falls into the bucket that reaches 25 MiB; telemetry gets this range and not
  // the exact size.
  EXPECT_EQ(failed["attachment_declared_size_bucket"], "up_to_25_mib");
}

TEST_F(AnnotationsTest, TheGroupsPrintTheirHelp) {
  // The first element spells out its type because the type of the whole list is deduced from it;
  // the braces after it could not settle that.
  for (std::vector<std::string> args :
       {std::vector<std::string>{"tovra", "annotations"}, {"report"}, {"report", "annotations"}}) {
    RunResult r = run(args);
    // A group without a verb is a request for help and not a mistake: exit code 0, and the text on
    // standard output.
    EXPECT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.out, HasSubstr("Usage:"));
  }
}

}  // namespace
}  // namespace tamso::harness
