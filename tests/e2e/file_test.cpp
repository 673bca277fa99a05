// The organisation file commands through the binary against the stand-in and
// its presigned storage.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "support/fake_files.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"

namespace tamso::harness {
namespace {

using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;
using json = nlohmann::json;

// The three seeded files use IDs in full UUID form, because a UUID argument is taken as an ID
// while other text is looked up as a filename. They differ only in the last digit, which follows
// the order of the Add calls in the fixture.
constexpr char kCAID[] = "f1000000-0000-4000-8000-000000000001";
constexpr char kStagingID[] = "f1000000-0000-4000-8000-000000000002";
constexpr char kStagingUpperID[] = "f1000000-0000-4000-8000-000000000003";

// Shared starting point for the file commands: an organisation served by the fake service, three
// files in it, and a temporary working directory. Tests look at the command's output and then at
// svc_, files_ or work_ to see what really happened, so expected counts start from three files.
class FileTest : public TamsoTest {
 protected:
  // Members are built in declaration order, so org_ has to stay above files_, whose constructor
  // takes it. svc_ comes from the base class and therefore exists before both. work_ is ready by
  // the time the constructor body reads its path.
  FileTest() : org_(ServeSampleOrganisation(svc_)), files_(svc_, org_) {
    // Commands started through run() without other options depend on these values: the
    // organisation's key signs them in, and relative paths such as "ca.pem" resolve inside work_.
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .cwd = work_.path(),
                 .timeout = std::chrono::milliseconds(60000)};
    // file_size is set apart from content: 1536 gives the "1.5 KB" of the listing, while the
    // content is 58 bytes. The timestamp is late evening at UTC-5, which is already 2025-03-05 in
    // UTC, so the expected 2025-03-04 catches a listing that converts to UTC.
    files_.Add({.id = kCAID,
                .filename = "ca.pem",
                .file_size = 1536,
                .description = "Staging CA",
                .created_at = "2025-03-04T23:30:00-05:00",
                .content = "-----BEGIN CERTIFICATE-----\nabc\n-----END CERTIFICATE-----\n"});
    // The gaps are deliberate. With no description the listing prints a dash, and a creation time
    // that can't be parsed is printed as it came.
    files_.Add(
        {.id = kStagingID, .filename = "staging.pem", .file_size = 10, .created_at = "not a time"});
    // Differs from the previous file's name only in case, so a lookup that ignores case finds two
    // matches. The size is 1024 * 1024 bytes, which the listing shows as "1.0 MB".
    files_.Add({.id = kStagingUpperID,
                .filename = "STAGING.pem",
                .file_size = 1048576,
                .description = "upper"});
  }

  // Counts transfers to or from storage whatever the key. The count runs over the whole test, so a
  // test that has already downloaded something saves it first and compares afterwards.
  size_t storageRequests(std::string_view method) const {
    return svc_.Count(method, "/storage/{key...}");
  }

  SampleOrganisation org_;
  FakeFiles files_;
  TempDir work_;
};

// The readable table is expected on standard error; the JSON form in the next test goes to
// standard output.
TEST_F(FileTest, ListShowsTypesSizesDatesAndThePageAgainstTheCount) {
  RunResult r = run({"file", "list"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_THAT(r.err, HasSubstr("Files (3)"));
  // The " +" between columns accepts any padding, so a change of column width doesn't break the
  // match, but the order of the columns is still fixed.
  EXPECT_THAT(r.err, ContainsRegex("ca\\.pem +PEM +1\\.5 KB +" + std::string(kCAID) +
                                   " +Staging CA +2025-03-04"));
  EXPECT_THAT(r.err, ContainsRegex("staging\\.pem +PEM +10 B +" + std::string(kStagingID) +
                                   " +— +not a time"));
  EXPECT_THAT(r.err, HasSubstr("1.0 MB"));
  EXPECT_THAT(r.err, HasSubstr("Download a file:  tamso file download <name|id>"));

  // Brings the total to 3 + 22 = 25. Starting the suffix at 10 keeps it at two digits (10 to 31),
  // so the last group of the ID stays twelve characters long.
  for (int i = 0; i < 22; ++i) {
    files_.Add({.id = "f2000000-0000-4000-8000-0000000000" + std::to_string(10 + i),
                .filename = "f" + std::to_string(i) + ".txt"});
  }
  RunResult page = run({"file", "list", "--limit", "10"});
  ASSERT_EQ(page.exit_code, 0) << page.Describe();
  EXPECT_THAT(page.err, HasSubstr("Files (showing 10 of 25)"));
  // The first listing in this test was recorded too, so back() is needed to pick the request made
  // with --limit. The offset is sent even though the command line didn't give one.
  auto req = svc_.Requests("GET", "/api/v1/files/").back();
  EXPECT_EQ(req.raw_query, "limit=10&offset=0");
}

// Skipping two of three files leaves one on the page, while count stays at 3: it is the total, not
// the page length. Parsing the whole of standard output also proves that no other text is mixed
// in, since the parser throws on trailing text.
TEST_F(FileTest, ListJSONIsThePageAsReceived) {
  RunResult r = run({"--json", "file", "list", "--offset", "2"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  json doc = json::parse(r.out);
  EXPECT_EQ(doc["count"], 3);
  ASSERT_EQ(doc["files"].size(), 1u);
  EXPECT_EQ(doc["files"][0]["filename"], "STAGING.pem");
  EXPECT_EQ(r.err, "");
}

TEST_F(FileTest, UploadSendsTheBytesAndConfirms) {
  // 19 bytes of JSON text and 3000 of filler make 3019 bytes; divided by 1024 that is 2.948, hence
  // the "2.9 KB" in the confirmation.
  const std::string content = std::string("{\"env\": \"staging\"}\n") + std::string(3000, 'x');
  work_.Write("settings.json", content);
  RunResult r = run({"file", "upload", "settings.json", "--description", "Staging settings"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // An upload takes three steps: ask the API for a target, PUT the bytes to storage, then report
  // completion. The checks below follow that order. Without --name, the display name falls back to
  // the filename.
  auto targets = files_.TargetRequests();
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0], json({{"filename", "settings.json"},
                              {"file_size", content.size()},
                              {"display_name", "settings.json"},
                              {"description", "Staging settings"},
                              {"content_type", "application/json"}}));
  auto put = svc_.WaitForRequest("PUT", "/storage/{key...}");
  ASSERT_TRUE(put);
  EXPECT_EQ(put->body, content);
  // The presigned URL carries its own permission, so the organisation's key must not travel to the
  // storage host.
  EXPECT_EQ(put->Header("Authorization"), "");
  ASSERT_EQ(files_.Completions().size(), 1u);
  // Completing a new upload sends an empty object. Replacing content is different: there the
  // completion carries the filename, size and storage key.
  EXPECT_EQ(files_.Completions()[0], json::object());
  ASSERT_EQ(files_.All().size(), 4u);
  EXPECT_EQ(files_.All().back().content, content);
  EXPECT_THAT(r.err, HasSubstr("✓ Uploaded \"settings.json\" (2.9 KB)"));
  EXPECT_THAT(r.err, HasSubstr("  ID: f9000000-0000-4000-8000-000000000001"));
  EXPECT_THAT(r.err, HasSubstr("tamso file download f9000000-0000-4000-8000-000000000001"));
}

// The extension of the source file wins over the one in --name. From cert.PEM, "prod" gains ".pem"
// and "prod.crt" has its extension swapped, both in lower case. "Prod.PEM" already matches when
// case is ignored, so it is sent untouched.
TEST_F(FileTest, TheDisplayNameTakesTheSourceExtension) {
  work_.Write("cert.PEM", "pem");
  struct Case {
    std::string name;
    std::string sent;
    bool adjusted;
  };
  for (const Case& c : {Case{"prod", "prod.pem", true}, Case{"prod.crt", "prod.pem", true},
                        Case{"Prod.PEM", "Prod.PEM", false}}) {
    RunResult r = run({"file", "upload", "cert.PEM", "--name", c.name});
    ASSERT_EQ(r.exit_code, 0) << c.name << r.Describe();
    EXPECT_EQ(files_.TargetRequests().back()["display_name"], c.sent) << c.name;
    // Compares presence of the notice with the flag, so the test fails both when an adjusted name
    // goes unmentioned and when an unchanged name is reported as adjusted.
    EXPECT_EQ(r.err.find("Name adjusted to \"" + c.sent +
                         "\" (extension must match source file)") != std::string::npos,
              c.adjusted)
        << c.name << r.err;
  }
}

TEST_F(FileTest, UploadsThatFailTheLocalCheckMakeNoRequest) {
  work_.Write("README", "read me");
  work_.Write("bundle.tar.gz", "gz");
  // The directory has an accepted extension, so the extension check can't be what rejects it.
  std::filesystem::create_directory(work_.Path("certs.pem"));
  {
    // One byte over the limit of a certificate, without writing 50 MB.
    std::ofstream(work_.Path("big.pem")) << "";
    // The limit is 50 * 1024 * 1024 = 52428800 bytes. The file must exist first, because
    // truncate() extends a file but doesn't create one. The excess byte vanishes in rounding,
    // which is why the message says "50.0 MB" exceeds 50 MB.
    ASSERT_EQ(::truncate(work_.Path("big.pem").c_str(), 52428801), 0);
  }
  struct Case {
    std::string path;
    std::string message;
  };
  // The list is matched as one string, so adding, dropping or reordering an accepted extension
  // means changing it here as well.
  const std::string allowed =
      "allowed: .pem .cer .crt .key .p12 .pfx .der .json .xml .yaml .yml .toml .csv .txt .conf "
      ".cfg .ini .properties .storekit .png .jpg .jpeg .gif .pdf .mp4 .mp3 .wav .m4a .aac";
  for (const Case& c : {
           Case{"big.pem", "file big.pem (50.0 MB) exceeds 50 MB limit for cert/config files"},
           Case{"README", "unsupported file extension \"\"; " + allowed},
           Case{"bundle.tar.gz", "unsupported file extension \".gz\"; " + allowed},
           Case{"certs.pem", "path is a directory, not a file: certs.pem"},
           Case{"missing.pem", "file not found: missing.pem"},
       }) {
    // Runs without an API key, so these messages also show that the local checks come before any
    // need to be signed in.
    RunResult r = RunTamso({.args = {"file", "upload", c.path},
                            .service = &svc_,
                            .cwd = work_.path(),
                            .unset = {"TAMSO_API_KEY"}});
    EXPECT_EQ(r.exit_code, 1) << c.path;
    EXPECT_THAT(r.err, HasSubstr("✗ " + c.message)) << c.path;
    EXPECT_THAT(r.err, HasSubstr("Error: " + c.message)) << c.path;
  }
  // Covers all five runs at once, since the request log is not cleared between them.
  EXPECT_EQ(svc_.Requests().size(), 0u) << svc_.Describe();
}

// The typed name only selects the file. It is saved under the service's spelling, so "CA.PEM"
// produces ca.pem.
TEST_F(FileTest, DownloadByNameIgnoringCaseIntoTheWorkingDirectory) {
  RunResult r = run({"file", "download", "CA.PEM"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_EQ(work_.Read("ca.pem"), files_.All()[0].content);
  // The size reported is that of the bytes received, 58, and not the 1536 recorded for the file.
  EXPECT_THAT(r.err, HasSubstr("✓ Downloaded \"ca.pem\" (" +
                               std::to_string(files_.All()[0].content.size()) + " B)"));
  EXPECT_THAT(r.err, HasSubstr("  Saved to: ca.pem"));
  auto get = svc_.WaitForRequest("GET", "/storage/{key...}");
  ASSERT_TRUE(get);
  EXPECT_EQ(get->Header("Authorization"), "");
}

TEST_F(FileTest, DownloadDestinations) {
  std::filesystem::create_directory(work_.Path("downloads"));
  RunResult into_dir = run({"file", "download", kCAID, "downloads"});
  ASSERT_EQ(into_dir.exit_code, 0) << into_dir.Describe();
  EXPECT_TRUE(work_.Exists("downloads/ca.pem"));
  // Has to be checked before the next command, which looks the file up by name and so adds a
  // listing to the count.
  EXPECT_EQ(svc_.Count("GET", "/api/v1/files/"), 0u);  // a UUID needs no listing

  work_.Write("renamed.pem", "old content");
  RunResult exact = run({"file", "download", "ca.pem", "renamed.pem"});
  ASSERT_EQ(exact.exit_code, 0) << exact.Describe();
  EXPECT_THAT(exact.err, HasSubstr("⚠ Overwriting renamed.pem"));
  EXPECT_EQ(work_.Read("renamed.pem"), files_.All()[0].content);

  // The two downloads above have already fetched from storage, so only an unchanged count shows
  // that the missing folder was noticed before a fetch.
  const size_t gets = storageRequests("GET");
  RunResult missing = run({"file", "download", "ca.pem", "nowhere/ca.pem"});
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_THAT(missing.err, HasSubstr("✗ Directory does not exist: nowhere"));
  EXPECT_THAT(missing.err, HasSubstr("Error: directory does not exist: nowhere"));
  EXPECT_EQ(storageRequests("GET"), gets);
}

// The service names the file: into the working directory or a folder, a
// download never replaces a file that is there; naming the file replaces it.
TEST_F(FileTest, ADownloadReplacesOnlyAFileItIsNamed) {
  std::filesystem::create_directory(work_.Path("downloads"));
  // The at path serves three purposes: where the old file is placed, how the message must name it,
  // and what the suggested command must end with.
  struct Case {
    std::vector<std::string> args;
    std::string at;  // the file there before
  };
  for (const Case& c : {Case{{"file", "download", "ca.pem"}, "ca.pem"},
                        Case{{"file", "download", "ca.pem", "downloads"}, "downloads/ca.pem"}}) {
    SCOPED_TRACE(c.at);
    work_.Write(c.at, "keep me");
    const size_t gets = storageRequests("GET");
    RunResult r = run(c.args);
    EXPECT_EQ(r.exit_code, 1) << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("✗ " + c.at +
                                 " already exists, so nothing was downloaded; to replace it, "
                                 "name it: 'tamso file download ca.pem " +
                                 c.at + "'"));
    EXPECT_EQ(work_.Read(c.at), "keep me");
    EXPECT_EQ(storageRequests("GET"), gets);
  }
  // Follows the suggestion from the first case. That case left "keep me" in ca.pem, so there is a
  // file to overwrite.
  RunResult named = run({"file", "download", "ca.pem", "ca.pem"});
  ASSERT_EQ(named.exit_code, 0) << named.Describe();
  EXPECT_THAT(named.err, HasSubstr("⚠ Overwriting ca.pem"));
  EXPECT_EQ(work_.Read("ca.pem"), files_.All()[0].content);
}

TEST_F(FileTest, AFailedDownloadLeavesTheDestinationUntouched) {
  work_.Write("ca.pem", "keep me");
  // Only the storage route fails; lookup and download URL still work, so the command gets as far
  // as the transfer. The destination is named on the command line, so it could have been replaced
  // had the transfer succeeded.
  svc_.On("GET", "/storage/{key...}", Reply::Error(403, "AccessDenied"));
  RunResult r = run({"file", "download", "ca.pem", "ca.pem"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("✗ Download failed: "));
  EXPECT_EQ(work_.Read("ca.pem"), "keep me");
  // Bytes are received into a temporary file in the destination's folder, so a failure has to
  // clean that up as well as spare the old file.
  for (const auto& entry : std::filesystem::directory_iterator(work_.path())) {
    EXPECT_THAT(entry.path().filename().string(), Not(HasSubstr(".tamso-download-")));
  }
}

// A download first clears the temporaries that killed downloads left in the
// destination's folder a day or more ago; a recent one may still be written.
TEST_F(FileTest, ADownloadRemovesStaleTemporariesBesideIt) {
  work_.Write(".tamso-download-1234", "cut short");
  work_.Write(".tamso-download-5678", "still arriving");
  // The age is judged by modification time, so it is set back after the write, which would
  // otherwise reset it. 48 hours is well past the one-day limit; the second file keeps its fresh
  // time and must survive.
  std::filesystem::last_write_time(
      work_.Path(".tamso-download-1234"),
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(48));
  RunResult r = run({"file", "download", "ca.pem"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  EXPECT_FALSE(work_.Exists(".tamso-download-1234"));
  EXPECT_TRUE(work_.Exists(".tamso-download-5678"));
  EXPECT_EQ(work_.Read("ca.pem"), files_.All()[0].content);
}

// A name from the service that could leave the destination directory, names
// no file, or holds control characters or characters a terminal hides (a
// right-to-left override makes "evil\u202Egpj.pem" show as "evilmep.jpg") is
// refused before anything is fetched or written.
TEST_F(FileTest, AHostileNameFromTheServiceWritesNothing) {
  // The command runs one level down, so a file written through "../" would land in outer, where
  // the walk at the end counts it.
  TempDir outer;
  std::filesystem::create_directory(outer.Path("inner"));
  const std::string cwd = outer.Path("inner");
  for (const std::string name : {"../evil.pem", "..", ".", "", "dir/../../evil.pem", "..\\evil.pem",
                                 "sub/", "evil\x1b[2J.pem", "line\nfeed.pem", "evil\u202Egpj.pem",
                                 "a\u2066b.pem", "zero\u200Bwidth.pem"}) {
    // The name arrives with the download URL. Asking by ID avoids the listing, so this reply is
    // the only source of a filename for the command.
    svc_.On(
        "GET", "/api/v1/files/{id}/download-url",
        Reply::Json(
            {{"url", svc_.storage().GetURL("files/x")}, {"filename", name}, {"expires_in", 60}}));
    RunResult r = run({"file", "download", kCAID}, {.cwd = cwd});
    EXPECT_EQ(r.exit_code, 1) << name << r.Describe();
    EXPECT_THAT(r.err, HasSubstr("unsafe name")) << name;
  }
  EXPECT_EQ(storageRequests("GET"), 0u);
  size_t entries = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(outer.path())) {
    (void)entry;
    ++entries;
  }
  EXPECT_EQ(entries, 1u);  // only inner/, still empty
}

TEST_F(FileTest, SeveralFilesOfOneNameAreRefused) {
  // The -f skips the confirmation, so nothing but the ambiguity stops the deletion. The candidates
  // are listed with their IDs and descriptions to let the user choose one.
  RunResult r = run({"file", "delete", "staging.pem", "-f"});
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_THAT(r.err, HasSubstr("Error: multiple files named \"staging.pem\" found. Use a file ID:\n"
                               "  - " +
                               std::string(kStagingID) +
                               " (no description)\n"
                               "  - " +
                               std::string(kStagingUpperID) + " (upper)"));
  RunResult none = run({"file", "delete", "nothing.pem", "-f"});
  EXPECT_THAT(none.err, HasSubstr("✗ file \"nothing.pem\" not found"));
  // Finding a file by name means fetching a listing and comparing, here with a limit of 1000 from
  // offset 0.
  EXPECT_EQ(svc_.Requests("GET", "/api/v1/files/").back().raw_query, "limit=1000&offset=0");
}

TEST_F(FileTest, EditMetadata) {
  // Run without an API key: an edit that changes nothing is refused before credentials matter.
  RunResult nothing =
      RunTamso({.args = {"file", "edit", "ca.pem"}, .service = &svc_, .unset = {"TAMSO_API_KEY"}});
  EXPECT_EQ(nothing.exit_code, 1);
  EXPECT_THAT(nothing.err, HasSubstr("✗ Specify at least --name, --description, or --file"));
  EXPECT_THAT(nothing.err, HasSubstr("Error: no updates specified"));

  RunResult cleared = run({"file", "edit", "ca.pem", "--description", ""});
  ASSERT_EQ(cleared.exit_code, 0) << cleared.Describe();
  auto put = svc_.WaitForRequest("PUT", "/api/v1/files/{id}");
  ASSERT_TRUE(put);
  // An empty description is a real update, distinct from leaving the flag out. The exact body also
  // shows that a field not given on the command line is not sent.
  EXPECT_EQ(put->body, R"({"description":""})");
  EXPECT_THAT(cleared.err, HasSubstr("✓ Updated \"ca.pem\""));
  EXPECT_EQ(files_.All()[0].description, "");
}

TEST_F(FileTest, EditReplacesTheContentKeepingTheID) {
  work_.Write("new-ca.crt", "new certificate bytes");
  RunResult r = run({"file", "edit", "ca.pem", "--file", "new-ca.crt", "--name", "ca.crt"});
  ASSERT_EQ(r.exit_code, 0) << r.Describe();
  // A different extension is only warned about; the replacement goes ahead.
  EXPECT_THAT(r.err, HasSubstr("⚠ Original file was .pem, replacing with .crt"));
  auto target = svc_.WaitForRequest("PUT", "/api/v1/files/{id}/replace-url");
  ASSERT_TRUE(target);
  EXPECT_EQ(target->Param("id"), kCAID);
  // Here the completion describes the new content: 21 is the length of "new certificate bytes",
  // and the storage key contains the file's ID.
  auto completions = files_.Completions();
  ASSERT_EQ(completions.size(), 1u);
  EXPECT_EQ(completions[0]["filename"], "ca.crt");
  EXPECT_EQ(completions[0]["file_size"], 21);
  EXPECT_THAT(completions[0]["s3_key"].get<std::string>(), HasSubstr(kCAID));
  // The entry is still first in the list under its old ID, so references to that ID now reach the
  // new content.
  EXPECT_EQ(files_.All()[0].id, kCAID);
  EXPECT_EQ(files_.All()[0].content, "new certificate bytes");
  EXPECT_THAT(r.err, HasSubstr("✓ Replaced \"ca.crt\" (21 B)"));
  EXPECT_THAT(r.err, HasSubstr("  ID: " + std::string(kCAID) + " (preserved)"));
}

TEST_F(FileTest, DeleteAsksFirst) {
  // The prompt needs a terminal, so the run uses one and answers once "[y/N]" appears. The width
  // leaves room for the warning on one line, which the match relies on. Declining counts as
  // success, with exit code 0.
  RunResult declined = run({"file", "delete", "ca.pem"},
                           {.pty = true, .cols = 200, .steps = {{"[y/N]", "n" + keys::kEnter}}});
  EXPECT_EQ(declined.exit_code, 0) << declined.Describe();
  EXPECT_THAT(declined.out,
              HasSubstr("⚠ Delete \"ca.pem\"? Tests referencing this file will fail."));
  EXPECT_THAT(declined.out, HasSubstr("Cancelled."));
  EXPECT_EQ(files_.All().size(), 3u);

  // The full word "yes" is accepted as well. The earlier refusal left all three files, so one
  // deletion leaves two.
  RunResult deleted = run({"file", "delete", "ca.pem"},
                          {.pty = true, .cols = 200, .steps = {{"[y/N]", "yes" + keys::kEnter}}});
  ASSERT_EQ(deleted.exit_code, 0) << deleted.Describe();
  EXPECT_THAT(deleted.out, HasSubstr("✓ File deleted"));
  EXPECT_EQ(files_.All().size(), 2u);
}

}  // namespace
}  // namespace tamso::harness
