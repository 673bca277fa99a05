// `tamso upgrade` through copies of the real program against a stand-in code
// host: the self-replacement, the refusals that leave the executable alone,
// the code host's rate limits, the check and JSON modes and the package
// manager installations.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "cmd/upgrade/code_host.h"
#include "support/fake_run_artifacts.h"
#include "support/wait_for.h"

namespace tamso::harness {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// The 429 replies carry this text and the client is expected to repeat it in front of its token
// hint. RateLimitsOfTheCodeHost spells the sentence out once more in its expected error, so the
// two change together.
constexpr char kRateLimited[] = "API rate limit exceeded for 127.0.0.1";

// Formats a time as the HTTP date that Retry-After may hold. The format stops at whole seconds, so
// a fraction of `at` is lost: 12:00:05.9 is sent as 12:00:05.
std::string HTTPDate(std::chrono::system_clock::time_point at) {
  std::time_t t = std::chrono::system_clock::to_time_t(at);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::strftime(buf, sizeof buf, "%a, %d %b %Y %H:%M:%S GMT", &tm);
  return buf;
}

// The result is positive when b was recorded after a. `at` is a steady clock time, so a change of
// the wall clock during a run does not bend the measured pauses.
double SecondsBetween(const RecordedRequest& a, const RecordedRequest& b) {
  return std::chrono::duration<double>(b.at - a.at).count();
}

TEST(Upgrade, ReplacesTheExecutableWithTheVerifiedRelease) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0");

  // Not a mode the upgrade makes up: the executable's own.
  ASSERT_EQ(::chmod(copy.path().c_str(), 0750), 0);

  RunResult r = copy.Run(host, {"upgrade"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe() << host.svc.Describe();
  // The progress text belongs on stderr, and in text mode stdout stays empty.
  EXPECT_EQ(r.out, "");
  for (const std::string& line : {
           std::string("Checking for updates...\n\nCurrent version: v0.1.0\n"
                       "Latest version:  v0.2.0\n\nDownloading tamso-linux-amd64...\n"
                       "Verifying checksum...\n✓ Checksum verified\n"),
           "Creating backup at " + copy.path() +
               ".old\nInstalling new version...\n\n"
               "✓ Successfully upgraded to v0.2.0\n",
           std::string("Verify version:"),
           std::string("tamso version"),
       }) {
    // Each piece is looked for on its own, so the order is checked within a piece and not between
    // them. "Verify version:" and "tamso version" are separate because the text between them is
    // not pinned.
    EXPECT_THAT(r.err, HasSubstr(line));
  }
  // The comparison is made inside EXPECT_TRUE because EXPECT_EQ would print two whole executables
  // when it fails.
  EXPECT_TRUE(copy.Bytes() == ReleaseExecutable("v0.2.0")) << "not the release";
  // ElementsAre also compares the order, and "VERSION" comes first because upper case sorts before
  // lower case in byte order.
  EXPECT_THAT(copy.Beside(), ElementsAre("VERSION", "tamso")) << "no backup, no download left";
  struct stat st {};
  ASSERT_EQ(::stat(copy.path().c_str(), &st), 0);
  // The mask drops the file type bits and keeps the permission bits along with setuid, setgid and
  // sticky, so a special bit gained on the way would fail too.
  EXPECT_EQ(st.st_mode & 07777, 0750u);

  // Starting the file now at the path shows that the replacement can be executed, which equal
  // bytes alone would not.
  RunResult answer = RunProgram(copy.path(), {.args = {"version", "--json"}});
  ASSERT_EQ(answer.exit_code, 0) << answer.Describe();
  EXPECT_EQ(nlohmann::json::parse(answer.out).value("version", ""), "v0.2.0");

  auto lookup = host.svc.WaitForRequest("GET", kLatestPath);
  ASSERT_TRUE(lookup);
  EXPECT_EQ(lookup->Header("Accept"), "application/vnd.github.v3+json");
  EXPECT_EQ(lookup->Header("User-Agent"), "tamso-cli/v0.1.0");
  // This run is handed no token, so the lookup must go out without credentials. The next test
  // covers the header when there is one.
  EXPECT_FALSE(lookup->HasHeader("Authorization"));
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);
}

TEST(Upgrade, AliasForcePrereleaseAndToken) {
  CodeHost host;
  // The pre-release's assets are served, but the latest release stays v0.2.0.
  host.Publish("v0.3.0-rc.1");
  // This call has to come second: the release published last is the one the latest path answers
  // with, and the assets of v0.3.0-rc.1 stay available for the later download.
  host.Publish("v0.2.0");
  // The newest entry of the list is a draft; the pre-release after it counts.
  host.svc.On("GET", kListPath,
              Reply::Json(nlohmann::json::array(
                  {{{"tag_name", "v0.4.0"}, {"draft", true}, {"prerelease", false}},
                   {{"tag_name", "v0.3.0-rc.1"}, {"draft", false}, {"prerelease", true}},
                   {{"tag_name", "v0.2.0"}, {"draft", false}, {"prerelease", false}}})));
  InstalledCopy copy("v0.2.0");

  // A blank GITHUB_TOKEN counts as unset, so the choice falls to GH_TOKEN, whose surrounding
  // spaces are trimmed: " t0k " becomes "Bearer t0k".
  RunResult current = copy.Run(host, {"update"}, {{"GITHUB_TOKEN", "  "}, {"GH_TOKEN", " t0k "}});
  ASSERT_EQ(current.exit_code, 0) << current.Describe();
  EXPECT_THAT(current.err, HasSubstr("✓ Already on the latest version (v0.2.0)\n"));
  EXPECT_EQ(host.svc.WaitForRequest("GET", kLatestPath)->Header("Authorization"), "Bearer t0k");

  // The choice skips the v0.4.0 draft and takes v0.3.0-rc.1, which ranks above the running v0.2.0,
  // so no --force is needed.
  RunResult pre = copy.Run(host, {"upgrade", "--prerelease"});
  ASSERT_EQ(pre.exit_code, 0) << pre.Describe() << host.svc.Describe();
  EXPECT_THAT(pre.err, HasSubstr("✓ Successfully upgraded to v0.3.0-rc.1\n"));
  EXPECT_TRUE(copy.Bytes() == ReleaseExecutable("v0.3.0-rc.1")) << "not the release";
  // One request for the list is enough, and the plain `update` before it must not have asked for
  // the list at all.
  EXPECT_EQ(host.svc.Count("GET", kListPath), 1u);

  // Equal up to a leading "v" is current; --force installs it all the same.
  InstalledCopy same("0.2.0");
  RunResult plain = same.Run(host, {"upgrade"});
  EXPECT_THAT(plain.err, HasSubstr("✓ Already on the latest version (v0.2.0)\n"));
  // The same copy was just told it is current, so --force alone makes the difference between the
  // two runs.
  RunResult forced = same.Run(host, {"upgrade", "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_THAT(forced.err, HasSubstr("✓ Successfully upgraded to v0.2.0\n"));
  EXPECT_TRUE(same.Bytes() == ReleaseExecutable("v0.2.0")) << "not the release";
}

// An older release is not installed unless forced, and the refusal says
// so and how to install it anyway.
TEST(Upgrade, AnOlderReleaseIsNotInstalledUnlessForced) {
  CodeHost host;
  host.Publish("v0.2.0");
  // The list offers the same v0.2.0, so that --prerelease also finds something older than the
  // running v0.3.0 and reaches the same refusal by its other lookup.
  host.svc.On("GET", kListPath,
              Reply::Json(nlohmann::json::array(
                  {{{"tag_name", "v0.2.0"}, {"draft", false}, {"prerelease", false}}})));
  InstalledCopy copy("v0.3.0");

  struct Case {
    std::vector<std::string> args;
    std::string hint;
  };
  for (const Case& c : std::vector<Case>{
           {{"upgrade"}, "run 'tamso upgrade --force'"},
           {{"upgrade", "--prerelease"}, "run 'tamso upgrade --prerelease --force'"},
       }) {
    SCOPED_TRACE(c.args.back());
    RunResult r = copy.Run(host, c.args);
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    // The hint repeats the flags of the run. Without --prerelease in it, a user who follows the
    // advice would install from the other lookup.
    EXPECT_THAT(r.err, HasSubstr("⚠ The latest release (v0.2.0) is older than the running version "
                                 "(v0.3.0)\n  To install it anyway, " +
                                 c.hint + "\n"));
    EXPECT_THAT(r.err, Not(HasSubstr("Already on the latest version")));
  }
  EXPECT_TRUE(copy.Bytes() == BuiltBytes()) << "not the program as built";
  // The versions are compared before anything is downloaded, so a refused upgrade costs the lookup
  // and no request for the executable.
  EXPECT_EQ(host.svc.Count("GET", CodeHost::AssetPath("v0.2.0")), 0u);

  // In JSON the refusal is told by update_available being false together with the message; the
  // exact text also pins the order of the keys and the indentation.
  RunResult json = copy.Run(host, {"upgrade", "--json"});
  EXPECT_EQ(json.out,
            "{\n  \"current_version\": \"v0.3.0\",\n  \"latest_version\": \"v0.2.0\",\n"
            "  \"update_available\": false,\n  \"install_method\": \"direct\",\n"
            "  \"message\": \"The latest release is older than the running version; to install "
            "it anyway, run 'tamso upgrade --force'\"\n}\n");

  // A package manager installs the version it is asked for.
  InstalledCopy managed("v0.3.0", "lib/node_modules/@tamso/cli/bin/tamso");
  // For an npm installation the advice names the version to install with npm, since forcing a
  // self-replacement would go behind the package manager's back.
  RunResult npm = managed.Run(host, {"upgrade"});
  ASSERT_EQ(npm.exit_code, 0) << npm.Describe();
  EXPECT_THAT(npm.err, HasSubstr("older than the running version (v0.3.0)\n"
                                 "  To install it anyway, install v0.2.0 with npm\n"));

  // This run stays last on `copy`: it replaces the v0.3.0 program, which the refusals above need
  // both for the version they report and for the check against the built bytes.
  RunResult forced = copy.Run(host, {"upgrade", "--force"});
  ASSERT_EQ(forced.exit_code, 0) << forced.Describe();
  EXPECT_TRUE(copy.Bytes() == ReleaseExecutable("v0.2.0")) << "not the release";
}

TEST(Upgrade, CheckAndJSONNeverInstall) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0");

  RunResult check = copy.Run(host, {"upgrade", "--check"});
  ASSERT_EQ(check.exit_code, 0) << check.Describe();
  EXPECT_THAT(check.err, HasSubstr("Current version: v0.1.0\nLatest version:  v0.2.0\n\n"
                                   "✓ Update available: v0.1.0 -> v0.2.0\n"
                                   "Run 'tamso upgrade' to install\n"));

  // The flag is accepted on either side of the subcommand, and both spellings must give the same
  // bytes.
  for (std::vector<std::string> args :
       std::vector<std::vector<std::string>>{{"upgrade", "--json"}, {"--json", "upgrade"}}) {
    RunResult json = copy.Run(host, args);
    ASSERT_EQ(json.exit_code, 0) << json.Describe();
    EXPECT_EQ(json.out,
              "{\n  \"current_version\": \"v0.1.0\",\n  \"latest_version\": \"v0.2.0\",\n"
              "  \"update_available\": true,\n  \"install_method\": \"direct\",\n"
              "  \"message\": \"Update available\"\n}\n");
    // A script that reads both streams must get the JSON object and nothing else.
    EXPECT_EQ(json.err, "");
  }
  EXPECT_TRUE(copy.Bytes() == BuiltBytes()) << "not the program as built";
  EXPECT_EQ(host.svc.Count("GET", CodeHost::AssetPath("v0.2.0")), 0u);
  // The checksum file is counted as well, because the refusal cases below show that it is fetched
  // ahead of the executable.
  EXPECT_EQ(host.svc.Count("GET", CodeHost::AssetPath("v0.2.0", "checksums.txt")), 0u);
}

// Each refusal runs a copy of the program of its own: one case a test, so a
// busy machine spends its time limit on one copy at a time.
struct RefusalCase {
  // Also becomes the suffix of the test's name with other characters turned into underscores, so
  // two names must still differ after that change.
  std::string name;
  // Sets up the host before the copy runs. A case that calls Publish does so first and then
  // overrides single paths with On.
  std::function<void(CodeHost&)> publish;
  // Each entry must occur somewhere in stderr; their order among each other is not checked.
  std::vector<std::string> lines;
  // Whether the executable is requested at all, not whether it arrives: the "asset 404" case is
  // true although the answer is an error.
  bool downloads_asset;
};

// The case's name in GoogleTest's messages, in place of its raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
  *os << c.name;
}

// 64 MiB of checksum lines for assets of other names.
const std::string& OtherAssetsSums() {
  // The text is built on the first call and kept, since two cases use it. Both call it inside
  // their publish function, so listing the cases does not pay for the 64 MiB.
  static const std::string text = [] {
    std::string lines;
    const std::string sum = Sha256Hex("other");
    // The size ends the loop, not the count. A line is about 85 bytes (64 of digest, 14 of
    // separator and name, the number and the newline), which makes roughly 790,000 lines, well
    // within an int.
    for (int i = 0; lines.size() < (64u << 20); ++i)
      lines += sum + "  tamso-other-" + std::to_string(i) + "\n";
    return lines;
  }();
  return text;
}

std::vector<RefusalCase> RefusalCases() {
  // These values are static because the publish functions run long after this function has
  // returned. Lambdas reach static locals without capturing them, so nothing dangles.
  static const std::string asset = ReleaseExecutable("v0.2.0");
  // Builds the well-formed line for the real asset: digest, two spaces, name. Cases that append it
  // would pass the checksum if the client read that far.
  static const auto listed = [] { return Sha256Hex(asset) + "  " + kAsset + "\n"; };
  // A well-formed digest of other content, so the case fails on the comparison and not on parsing
  // the line.
  static const std::string wrong = Sha256Hex("something else");
  return {
      {"mismatch",
       [](CodeHost& h) { h.Publish("v0.2.0", asset, wrong + "  " + kAsset + "\n"); },
       {"✗ Checksum mismatch (possible tampering)!\n✗ Expected: " + wrong +
            "\n✗ Got:      " + Sha256Hex(asset) + "\n✗ Please report this to security@tamso.dev\n",
        "Error: checksum verification failed\n"},
       true},
      {"upper-case digest",
       [](CodeHost& h) {
         // The digest is right apart from its case. The comparison is exact, so it is refused as a
         // mismatch after the download.
         std::string upper = Sha256Hex(asset);
         for (char& c : upper)
           c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         h.Publish("v0.2.0", asset, upper + "  " + kAsset + "\n");
       },
       {"✗ Checksum mismatch (possible tampering)!\n", "Error: checksum verification failed\n"},
       true},
      {"missing entry",
       [](CodeHost& h) {
         // Neither line may count for the asset: the first has the right digest but another name,
         // the second has the right name followed by an extra field. The checksum is looked up
         // before the executable is requested, hence false below, although the "Downloading" line
         // is already printed.
         h.Publish("v0.2.0", asset,
                   Sha256Hex(asset) + "  tamso-linux-arm64\n" + Sha256Hex(asset) + " " + kAsset +
                       " extra\n");
       },
       {"Downloading tamso-linux-amd64...\nError: upgrade aborted: no checksum found for "
        "tamso-linux-amd64 in checksums.txt\n"},
       false},
      {"checksum file 404",
       [](CodeHost& h) {
         // Publish goes first so that the lookup and the executable are served; the On after it
         // replaces the checksum answer alone.
         h.Publish("v0.2.0");
         h.svc.On("GET", CodeHost::AssetPath("v0.2.0", "checksums.txt"), Reply::Status(404));
       },
       {"✗ Could not download checksums: HTTP 404\n",
        "Error: upgrade aborted: checksum file unavailable (possible tampering or network "
        "issue): HTTP 404\n"},
       false},
      {"asset 404",
       [](CodeHost& h) {
         // The checksum file is intact here, so the client gets past it and the failure comes from
         // the executable's own request.
         h.Publish("v0.2.0");
         h.svc.On("GET", CodeHost::AssetPath("v0.2.0"), Reply::Error(404, "Not Found"));
       },
       {"✗ Failed to download binary: HTTP 404\n", "Error: HTTP 404\n"},
       true},
      {"release 404",
       [](CodeHost& h) {
         // Nothing is published, so the run ends at the lookup. The message of the JSON record is
         // appended to the status; the last case shows the error without such a record.
         h.svc.On("GET", kLatestPath,
                  Reply::Json({{"message", "Not Found"},
                               {"documentation_url", "https://docs.github.com/rest"}},
                              404));
       },
       {"✗ Failed to check for updates: GitHub API returned status 404: Not Found\n",
        "Error: GitHub API returned status 404: Not Found\n"},
       false},
      {"checksum file past 1 MiB that lists the asset last",
       [](CodeHost& h) { h.Publish("v0.2.0", asset, OtherAssetsSums() + listed()); },
       {"✗ Could not download checksums: response body exceeds the limit of 1 MiB\n",
        "Error: upgrade aborted: checksum file unavailable (possible tampering or network "
        "issue): response body exceeds the limit of 1 MiB\n"},
       false},
      {"checksum file of no announced length past 1 MiB",
       [](CodeHost& h) {
         // The body comes as a stream without a length, so the client has no header to refuse it
         // by and must count what it receives.
         h.Publish("v0.2.0");
         auto stream = std::make_shared<EventStream>();
         const std::string& others = OtherAssetsSums();
         // Pushed in pieces of 1 MiB. The text ends a little past 64 MiB, and substr cuts the last
         // piece to what is left.
         for (size_t at = 0; at < others.size(); at += 1 << 20)
           stream->PushRaw(others.substr(at, 1 << 20));
         // The valid line comes last, so a client that read everything would accept the release.
         // The size limit is the one thing left to refuse it.
         stream->PushRaw(listed());
         stream->End();
         h.svc.On("GET", CodeHost::AssetPath("v0.2.0", "checksums.txt"), Reply::Stream(stream));
       },
       {"✗ Could not download checksums: response body exceeds the limit of 1 MiB\n"},
       false},
      {"executable that decodes past the length it announces",
       [](CodeHost& h) {
         // Listed as what it decodes to; its bytes as sent are what is checked.
         const std::string decoded = asset + std::string(64 << 20, '#');
         // The executable is sent as gzip while the list holds the digest of the decoded bytes. A
         // client that decoded before hashing would find a match; hashing the bytes as sent gives
         // a mismatch. The 64 MiB of one repeated character compress to very little, so the short
         // answer would decode to far more than its Content-Length.
         h.Publish("v0.2.0", asset, Sha256Hex(decoded) + "  " + kAsset + "\n");
         h.svc.On("GET", CodeHost::AssetPath("v0.2.0"),
                  Reply::Text(Gzip(decoded), 200, "application/octet-stream")
                      .WithHeader("Content-Encoding", "gzip"));
       },
       {"✗ Checksum mismatch (possible tampering)!\n", "Error: checksum verification failed\n"},
       true},
      {"release 404 without the error record",
       [](CodeHost& h) { h.svc.On("GET", kLatestPath, Reply::Html(404, "<h1>gone</h1>")); },
       {"Error: GitHub API returned status 404\n"},
       false},
  };
}

// Carries no state of its own; it gives the suite its name and its parameter type.
class UpgradeRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(UpgradeRefusal, LeavesTheExecutableInPlace) {
  const RefusalCase& c = GetParam();
  CodeHost host;
  c.publish(host);
  InstalledCopy copy("v0.1.0");
  // A private TMPDIR makes the emptiness check below meaningful, because no other process writes
  // there.
  TempDir tmp("tamso-tmp-");
  RunResult r = copy.Run(host, {"upgrade"}, {{"TMPDIR", tmp.path()}});
  EXPECT_EQ(r.exit_code, 1) << r.Describe();
  for (const std::string& line : c.lines)
    EXPECT_THAT(r.err, HasSubstr(line));
  // This line follows the checksum check in a successful run, so its absence shows that the
  // replacement was not begun.
  EXPECT_THAT(r.err, Not(HasSubstr("Creating backup")));
  EXPECT_TRUE(copy.Bytes() == BuiltBytes()) << "not the program as built";
  EXPECT_THAT(copy.Beside(), ElementsAre("VERSION", "tamso")) << "a download left beside it";
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "temporary download left behind";
  EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u) << "a 404 is not retried";
  // Compares two truth values, so the number of requests does not matter. With no release found,
  // the v0.2.0 path is not asked for and the count is 0.
  EXPECT_EQ(host.svc.Count("GET", CodeHost::AssetPath("v0.2.0")) > 0, c.downloads_asset);
}

// GoogleTest calls RefusalCases while it registers the tests, so ReleaseExecutable runs even when
// a filter selects other tests.
INSTANTIATE_TEST_SUITE_P(Upgrade, UpgradeRefusal, ::testing::ValuesIn(RefusalCases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                           // GoogleTest takes letters, digits and underscores in a parameter name:
                           // "upper-case digest" becomes "upper_case_digest".
                           std::string name;
                           for (char ch : info.param.name)
                             name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                           return name;
                         });

// The size of the file at path; -1 when there is none.
int64_t SizeOf(const std::string& path) {
  struct stat st {};
  // A missing file must differ from an empty one, since the first step of KilledUpgrade waits for
  // a staged file of exactly 0 bytes.
  return ::stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// An upgrade ended by a signal (SIGTERM, SIGKILL) at each of its steps
// leaves a program at the executable's path that runs; a terminated one
// cleans up on its way out, and what a killed one left the next run clears.
// The release server holds the executable's answer where the test stops the
// upgrade: nothing of it sent, part of it, all of it but its end; and the
// last upgrade is stopped once its rename has happened.
class KilledUpgrade : public ::testing::TestWithParam<int> {};

TEST_P(KilledUpgrade, LeavesAProgramThatRunsAndTheNextRunClearsUp) {
  const int signal = GetParam();
  const std::string release = ReleaseExecutable("v0.2.0");
  CodeHost host;
  host.Publish("v0.2.0");
  TempDir tmp("tamso-tmp-");
  std::map<std::string, std::string> env = host.Env();
  env["TMPDIR"] = tmp.path();
  InstalledCopy copy("v0.1.0");
  const std::string bin = std::filesystem::path(copy.path()).parent_path().string();
  // Starts the upgrade without waiting for it, which the test needs in order to signal the process
  // midway. The lambda reads env by reference, so TMPDIR has to be set in it before the first
  // call.
  auto upgrade = [&](const InstalledCopy& installed) {
    return std::make_unique<PtySession>(
        installed.path(),
        RunOptions{.args = {"upgrade"}, .env = env, .home = installed.home.path(), .cols = 120});
  };

  struct Step {
    std::string name;
    size_t sent;  // bytes of the executable's answer before it is held
  };
  std::vector<std::string> left;  // what the killed runs left beside the executable
  // The last step sends all the bytes but does not end the stream. The client cannot know the
  // answer is complete, so it stays short of the rename with a full file on disk.
  for (const Step& step : std::vector<Step>{{"asked for the executable", 0},
                                            {"writing the executable", 40},
                                            {"executable written, not renamed", release.size()}}) {
    SCOPED_TRACE(step.name);
    // A fresh stream for each step, and End is not called on it: the open connection is what holds
    // the upgrade at the chosen point.
    auto stream = std::make_shared<EventStream>();
    if (step.sent > 0) stream->PushRaw(release.substr(0, step.sent));
    host.svc.On("GET", CodeHost::AssetPath("v0.2.0"), Reply::Stream(stream));
    auto term = upgrade(copy);
    ASSERT_TRUE(stream->WaitForConnections(1)) << term->Output();
    ASSERT_TRUE(WaitFor(
        [&] {
          // After a SIGKILL step the earlier staged file is still there when the next run starts.
          // Waiting for exactly one file of the new size therefore also requires that the new run
          // has dealt with the old one.
          auto staged = copy.Staged();
          return staged.size() == 1 &&
                 SizeOf(bin + "/" + staged[0]) == static_cast<int64_t>(step.sent);
        },
        "the download beside the executable"))
        << term->Output();
    // The name is read before the signal, because a terminated run removes the file and a killed
    // run's leftover is compared with it.
    const std::vector<std::string> staged = copy.Staged();
    ASSERT_EQ(::kill(term->pid(), signal), 0);
    RunResult r = term->Wait();
    // SIGKILL cannot be caught, so the process dies by the signal and leaves its download. SIGTERM
    // is handled: the program cleans up and exits with 1 instead of dying by the signal.
    if (signal == SIGKILL) {
      EXPECT_EQ(r.signal, SIGKILL) << r.Describe();
      EXPECT_THAT(copy.Beside(), ElementsAre(staged[0], "VERSION", "tamso"));
      // Kept for the failure message further down; with SIGTERM it stays empty.
      left.push_back(staged[0]);
    } else {
      EXPECT_EQ(r.exit_code, 1) << r.Describe();
      EXPECT_THAT(copy.Beside(), ElementsAre("VERSION", "tamso")) << "the download is removed";
    }
    EXPECT_EQ(copy.RunVersion(), "v0.1.0") << "the old program runs";
    EXPECT_TRUE(copy.Bytes() == BuiltBytes()) << "not the program as built";
  }

  // Publishing again puts the complete answer back in place of the held stream, on which the next
  // run would otherwise hang.
  host.Publish("v0.2.0");
  RunResult next = copy.Run(host, {"upgrade"}, {{"TMPDIR", tmp.path()}});
  ASSERT_EQ(next.exit_code, 0) << next.Describe();
  // With SIGKILL the third step's full-sized download is still lying there, so this run has to
  // remove a file it did not create.
  EXPECT_THAT(copy.Beside(), ElementsAre("VERSION", "tamso"))
      << "left by a killed run: " << ::testing::PrintToString(left);
  EXPECT_EQ(copy.RunVersion(), "v0.2.0");

  {
    SCOPED_TRACE("renamed");
    // A second copy is needed because the first one has just been upgraded to v0.2.0.
    InstalledCopy renamed("v0.1.0");
    auto term = upgrade(renamed);
    // The rename shows as a change of size at the executable's path, from the built program's to
    // the release's. The wait tells old from new by that alone, so the two must differ in size.
    ASSERT_TRUE(
        WaitFor([&] { return SizeOf(renamed.path()) == static_cast<int64_t>(release.size()); },
                "the rename"))
        << term->Output();
    ::kill(term->pid(), signal);
    // The signal may land anywhere after the rename, even when the work is done, so the way the
    // process ended is not checked and r just explains a failure.
    RunResult r = term->Wait();
    EXPECT_EQ(renamed.RunVersion(), "v0.2.0") << r.Describe();
    // A kill may land before the backup's second name is removed.
    std::vector<std::string> beside = renamed.Beside();
    std::erase(beside, "tamso.old");
    EXPECT_THAT(beside, ElementsAre("VERSION", "tamso"));
  }
  // Covers all the runs above, which share this TMPDIR. The download is staged beside the
  // executable, where a rename stays within one file system; a rename from another one would fail.
  EXPECT_TRUE(std::filesystem::is_empty(tmp.path())) << "nothing goes to the temporary folder";
}

INSTANTIATE_TEST_SUITE_P(Upgrade, KilledUpgrade, ::testing::Values(SIGTERM, SIGKILL),
                         [](const ::testing::TestParamInfo<int>& info) {
                           // Anything other than SIGKILL is named SIGTERM, so a third signal in
                           // the list needs a name of its own here: GoogleTest rejects duplicates.
                           return std::string(info.param == SIGKILL ? "SIGKILL" : "SIGTERM");
                         });

TEST(Upgrade, LookupFailureInJSON) {
  CodeHost host;
  host.svc.On("GET", kLatestPath, Reply::Json({{"message", "Not Found"}}, 404));
  InstalledCopy copy("v0.1.0");
  RunResult r = copy.Run(host, {"upgrade", "--json"});
  EXPECT_EQ(r.exit_code, 1);
  // The failure is still one complete object: latest_version is empty, update_available is false
  // and the message holds the reason. The error line goes to stderr and the exit code stays 1.
  EXPECT_EQ(r.out,
            "{\n  \"current_version\": \"v0.1.0\",\n  \"latest_version\": \"\",\n"
            "  \"update_available\": false,\n  \"install_method\": \"direct\",\n"
            "  \"message\": \"Failed to check for updates: GitHub API returned status 404: Not "
            "Found\"\n}\n");
  EXPECT_EQ(r.err, "Error: GitHub API returned status 404: Not Found\n");
}

TEST(Upgrade, RateLimitsOfTheCodeHost) {
  // One copy serves all the blocks because none of them installs anything. The host is new in
  // each, so the request counts start from zero.
  InstalledCopy copy("v0.1.0");
  {
    SCOPED_TRACE("429 three times, Retry-After in seconds");
    CodeHost host;
    // The three messages differ, so the expected error shows that the text of the last answer is
    // reported. The client gives up after three requests.
    host.svc.Script("GET", kLatestPath,
                    {Reply::Json({{"message", "first"}}, 429).WithHeader("Retry-After", "1"),
                     Reply::Json({{"message", "second"}}, 429).WithHeader("Retry-After", "1"),
                     Reply::Json({{"message", kRateLimited}}, 429).WithHeader("Retry-After", "1")});
    RunResult r = copy.Run(host, {"upgrade"});
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("Error: API rate limit exceeded for 127.0.0.1. Set GITHUB_TOKEN "
                                 "or GH_TOKEN to increase the limit\n"));
    auto requests = host.svc.Requests("GET", kLatestPath);
    ASSERT_EQ(requests.size(), 3u);
    // A little under the 1 second asked for, to allow for the time between receiving an answer and
    // recording the next request.
    EXPECT_GE(SecondsBetween(requests[0], requests[1]), 0.95);
    EXPECT_GE(SecondsBetween(requests[1], requests[2]), 0.95);
  }
  {
    SCOPED_TRACE("429 with Retry-After as an HTTP date, then the release");
    CodeHost host;
    host.Publish("v0.1.0");
    // Far enough ahead that the program is up before it; the date holds whole
    // seconds, so the wait ends at most a second before `due`.
    const auto due_wall = std::chrono::system_clock::now() + std::chrono::seconds(5);
    // The same moment on the second clock: the header needs wall time, while the recorded requests
    // carry steady time and can be compared with this one alone.
    const auto due = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    std::string at = HTTPDate(due_wall);
    // One scripted answer is used up by the first request, and the second then gets the published
    // release.
    host.svc.Script("GET", kLatestPath,
                    {Reply::Json({{"message", kRateLimited}}, 429).WithHeader("Retry-After", at)});
    RunResult r = copy.Run(host, {"upgrade"});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("✓ Already on the latest version (v0.1.0)\n"));
    auto requests = host.svc.Requests("GET", kLatestPath);
    ASSERT_EQ(requests.size(), 2u);
    // Without the date the back-off would send it 0.5 s after the first.
    EXPECT_GE(std::chrono::duration<double>(requests[1].at - due).count(), -1.05);
  }
  {
    SCOPED_TRACE("403 rate limit with its reset time");
    CodeHost host;
    // The message has capitals where the other cases have lower case, so the words are recognised
    // whatever their case. The reset header is in Unix seconds, and 1767366245 is the
    // 2026-01-02T15:04:05Z of the expected text.
    host.svc.On("GET", kLatestPath,
                Reply::Json({{"message", "API Rate Limit Exceeded for user ID 1."}}, 403)
                    .WithHeader("X-RateLimit-Reset", "1767366245"));
    RunResult r = copy.Run(host, {"upgrade"});
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_THAT(r.err, HasSubstr("Error: API Rate Limit Exceeded for user ID 1. (resets at "
                                 "2026-01-02T15:04:05Z). Set GITHUB_TOKEN or GH_TOKEN to increase "
                                 "the limit\n"));
    // Unlike a 429, a 403 rate limit is reported at once and not tried again.
    EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);
  }
  {
    SCOPED_TRACE("403 secondary rate limit without a reset time");
    CodeHost host;
    // Recognised by "rate limit" in the message. Without a reset header the parenthesis is left
    // out and the token hint stays.
    host.svc.On("GET", kLatestPath,
                Reply::Json({{"message", "You have exceeded a secondary rate limit"}}, 403));
    RunResult r = copy.Run(host, {"upgrade"});
    EXPECT_THAT(r.err, HasSubstr("Error: You have exceeded a secondary rate limit. Set "
                                 "GITHUB_TOKEN or GH_TOKEN to increase the limit\n"));
  }
  {
    SCOPED_TRACE("403 for another reason");
    CodeHost host;
    // A 403 whose message does not speak of a rate limit is shown as a plain status error, since a
    // token hint would mislead.
    host.svc.On("GET", kLatestPath, Reply::Json({{"message", "Resource not accessible"}}, 403));
    RunResult r = copy.Run(host, {"upgrade"});
    EXPECT_THAT(r.err,
                HasSubstr("Error: GitHub API returned status 403: Resource not accessible\n"));
    EXPECT_EQ(host.svc.Count("GET", kLatestPath), 1u);
  }
  {
    SCOPED_TRACE("503 twice, then the release");
    CodeHost host;
    host.Publish("v0.1.0");
    host.svc.Script("GET", kLatestPath, {Reply::Status(503), Reply::Status(503)});
    RunResult r = copy.Run(host, {"upgrade"});
    ASSERT_EQ(r.exit_code, 0) << r.Describe();
    auto requests = host.svc.Requests("GET", kLatestPath);
    ASSERT_EQ(requests.size(), 3u);
    // Without Retry-After the pauses are the client's own: at least about 0.5 seconds, then about
    // 1 second, each checked with 0.05 to spare.
    EXPECT_GE(SecondsBetween(requests[0], requests[1]), 0.45);
    EXPECT_GE(SecondsBetween(requests[1], requests[2]), 0.95);
  }
  EXPECT_TRUE(copy.Bytes() == BuiltBytes()) << "not the program as built";
}

TEST(Upgrade, PackageManagerInstallationsGetTheirCommand) {
  CodeHost host;
  host.Publish("v0.2.0");
  struct Case {
    // Where the executable lies decides the method. The copies are otherwise alike, so the path is
    // all the program can tell them apart by.
    std::string rel;
    std::string method;
    std::string command;
    std::string message;
    std::string via;
  };
  for (const Case& c : std::vector<Case>{
           {"lib/node_modules/@tamso/cli/bin/tamso", "npm", "npm update -g @tamso/cli",
            "Update available via npm", "Installed via npm. Run:"},
           {"venv/lib/python3.12/site-packages/tamso/bin/tamso", "pip",
            "pip install --upgrade tamso", "Update available via pip", "Installed via pip. Run:"},
           {"pipx/venvs/tamso/bin/tamso", "pipx", "pipx upgrade tamso", "Update available via pipx",
            "Installed via pipx. Run:"},
       }) {
    SCOPED_TRACE(c.method);
    InstalledCopy copy("v0.1.0", c.rel);
    RunResult text = copy.Run(host, {"upgrade"});
    ASSERT_EQ(text.exit_code, 0) << text.Describe();
    EXPECT_THAT(text.err,
                HasSubstr("Latest version:  v0.2.0\n\n⚠ " + c.via + "\n  " + c.command + "\n"));
    RunResult json = copy.Run(host, {"upgrade", "--json"});
    // The upgrade_command key appears here and is absent from the JSON of a direct installation,
    // which CheckAndJSONNeverInstall pins.
    EXPECT_EQ(json.out,
              "{\n  \"current_version\": \"v0.1.0\",\n  \"latest_version\": \"v0.2.0\",\n"
              "  \"update_available\": true,\n  \"install_method\": \"" +
                  c.method + "\",\n  \"upgrade_command\": \"" + c.command +
                  "\",\n  \"message\": \"" + c.message + "\"\n}\n");
    EXPECT_TRUE(copy.Bytes() == BuiltBytes()) << "not the program as built";
  }
  // Counted over all three methods: none of them downloads the executable, and the user gets a
  // command to run instead.
  EXPECT_EQ(host.svc.Count("GET", CodeHost::AssetPath("v0.2.0")), 0u);
}

// A `brew` on PATH that logs its arguments and fails `brew update` with the
// given status (0: succeeds).
std::string FakeBrew(const TempDir& bin, int update_status) {
  // The script appends to its log, so writing it again into the same folder keeps the earlier
  // entries. `$*` joins the arguments with spaces: `brew upgrade tamso` is logged as "upgrade
  // tamso".
  bin.Write("brew",
            "#!/bin/sh\necho \"$*\" >> \"" + bin.Path("brew.log") +
                "\"\necho \"brew says $1\"\n"
                "if [ \"$1\" = update ]; then exit " +
                std::to_string(update_status) + "; fi\nexit 0\n",
            0755);
  // The folder comes first so that this brew is found ahead of one in the system folders.
  return bin.path() + ":/usr/bin:/bin";
}

TEST(Upgrade, HomebrewInstallationRunsBrew) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0", "homebrew/Cellar/tamso/0.1.0/bin/tamso");

  TempDir bin("tamso-brew-");
  RunResult r = copy.Run(host, {"upgrade"}, {{"PATH", FakeBrew(bin, 0)}});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // The script prints to its stdout, yet its lines are expected in the program's stderr, in their
  // place between the progress lines.
  EXPECT_THAT(r.err, HasSubstr("Updating Homebrew tap...\nbrew says update\n\nUpgrading tamso...\n"
                               "brew says upgrade\n\n✓ Successfully upgraded via Homebrew\n"));
  EXPECT_EQ(bin.Read("brew.log"), "update\nupgrade tamso\n");

  RunResult check = copy.Run(host, {"upgrade", "--check"}, {{"PATH", FakeBrew(bin, 0)}});
  EXPECT_THAT(check.err, HasSubstr("✓ Update available: v0.1.0 -> v0.2.0\n  Run: tamso upgrade\n"));
  RunResult json = copy.Run(host, {"upgrade", "--json"}, {{"PATH", FakeBrew(bin, 0)}});
  EXPECT_THAT(json.out, HasSubstr("\"upgrade_command\": \"brew upgrade tamso\",\n  \"message\": "
                                  "\"Update available via Homebrew\"\n"));
  // The log still holds the two lines of the first run and nothing more, although the script was
  // rewritten twice since.
  EXPECT_EQ(bin.Read("brew.log"), "update\nupgrade tamso\n") << "--check and --json run no brew";

  // A folder of its own, so the log of the failing brew starts empty.
  TempDir failing("tamso-brew-");
  RunResult failed = copy.Run(host, {"upgrade"}, {{"PATH", FakeBrew(failing, 3)}});
  EXPECT_EQ(failed.exit_code, 1);
  EXPECT_THAT(failed.err, HasSubstr("⚠ brew update failed: exit status 3\n"
                                    "  You can try manually: brew update && brew upgrade tamso\n"));
  EXPECT_THAT(failed.err, HasSubstr("Error: brew update failed: exit status 3\n"));
  // A failed update ends the run before `brew upgrade` is tried, so the log has one line. The
  // status 3 of the script reappears in the error text.
  EXPECT_EQ(failing.Read("brew.log"), "update\n");
  EXPECT_TRUE(copy.Bytes() == BuiltBytes()) << "not the program as built";
}

TEST(Upgrade, SkillGuidanceAfterAnUpgrade) {
  CodeHost host;
  host.Publish("v0.2.0");
  InstalledCopy copy("v0.1.0");
  // The guidance depends on an installed skill; this file stands for one in the copy's home.
  copy.home.Write(".claude/skills/tamso-mcp-dev-loop/SKILL.md", "---\nname: x\n---\n");
  RunResult r = copy.Run(host, {"upgrade"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("\nExisting Tamso agent skills were left unchanged.\n"
                               "  To update installed skills, run: tamso skill update\n"));

  host.Publish("v0.3.0");
  InstalledCopy quiet("v0.1.0");
  // The same skill file as above, so the environment variable is what silences the guidance and
  // not a missing skill.
  quiet.home.Write(".claude/skills/tamso-mcp-dev-loop/SKILL.md", "---\nname: x\n---\n");
  RunResult opted_out =
      quiet.Run(host, {"upgrade"}, {{"TAMSO_NO_POST_UPGRADE_SKILL_INSTALL", "1"}});
  // The upgrade itself must still succeed, otherwise the missing guidance would prove nothing
  // about the variable.
  ASSERT_EQ(opted_out.exit_code, 0) << opted_out.Describe();
  EXPECT_THAT(opted_out.err, Not(HasSubstr("agent skills")));
}

}  // namespace
}  // namespace tamso::harness
