// The paths upload_file refuses: anything under a .tamso folder or the
// credential folder, whether named directly or reached through a link; and
// what download_file says when a download fails.
#include "mcp/tag_file_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/fake_storage.h"
#include "support/temp_dirs.h"
#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

TEST(ProtectedUploadPathReason, RefusesProjectAndCredentialFiles) {
  harness::TempDir dir;
  // The credential folder has no .tamso in its path, so refusals under it can come only from the
  // creds argument and not from the other rule.
  const std::string creds = dir.Mkdir("home/secrets");
  dir.Write("home/secrets/credentials.json", "{}");
  dir.Write("project/.tamso/config.yaml", "project: {}\n");
  dir.Write("project/assets/logo.png", "png");
  dir.Write("project/notes.txt", "hello");
  // One link points at a file and the next at a folder, so both the last component and a parent in
  // the middle of a path have to be resolved before the check.
  std::filesystem::create_symlink(dir.Path("home/secrets/credentials.json"),
                                  dir.Path("project/innocent.json"));
  std::filesystem::create_symlink(dir.Path("project/.tamso"), dir.Path("project/settings"));

  struct Case {
    std::string path;
    bool refused;
  };
  // The .tamsorc row shows that whole path components are compared: a prefix match on .tamso would
  // refuse it too.
  const Case cases[] = {
      {dir.Path("home/secrets/credentials.json"), true},
      {dir.Path("home/secrets/../secrets/credentials.json"), true},
      {dir.Path("project/.tamso/config.yaml"), true},
      {dir.Path("project/innocent.json"), true},
      {dir.Path("project/settings/config.yaml"), true},
      {dir.Path("project/assets/logo.png"), false},
      {dir.Path("project/notes.txt"), false},
      {dir.Path("project/.tamsorc"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(protectedUploadPathReason(c.path, creds).has_value(), c.refused) << c.path;
  }
  EXPECT_FALSE(protectedUploadPathReason(dir.Path("home/secrets/credentials.json"), "").has_value())
      << "without a credential folder only .tamso folders are refused";
}

// Gives the download tests a suite name of their own over the shared fixture, from which they take
// svc_, wt_, Start and Call.
class DownloadFileTest : public testing::ToolCallTest {};

TEST_F(DownloadFileTest, AFailedDownloadSaysSoOnceAndShowsTheAddressAsGiven) {
  // The connection breaks after the request is sent, so the end of the error depends on the
  // network layer; its row below therefore fixes only the start of the text.
  svc_.On("GET", "/storage/dropped", harness::Reply::Drop());
  struct Case {
    std::string url;
    std::string error;  // the whole text, or its start when it ends in "…"
  };
  // The first two rows fail on the scheme, before any connection. Where an address has a query,
  // the expected text stops before the question mark.
  const Case cases[] = {
      {"file:///etc/hostname",
       "download failed: failed to create download request: Get \"file:///etc/hostname\": "
       "unsupported protocol scheme \"file\""},
      {"gopher://files.example.com/x?sig=secret",
       "download failed: failed to create download request: Get "
       "\"gopher://files.example.com/x\": unsupported protocol scheme \"gopher\""},
      {svc_.url() + "/storage/dropped?sig=secret",
       "download failed: Get \"" + svc_.url() + "/storage/dropped\": …"},
  };
  Start();
  for (const Case& c : cases) {
    // The route is registered again on each pass with the server already in use, so the latest
    // reply has to win over the earlier one.
    svc_.On("GET", "/api/v1/files/{id}/download-url",
            harness::Reply::Json({{"url", c.url}, {"filename", "hostname"}, {"expires_in", 60}}));
    testing::ToolCall r = Call("download_file", {{"file_id", "f1"}});
    // A failed download is reported inside the tool's output as success false; r.error would mean
    // that the call itself had failed.
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.out["success"], false) << c.url;
    const std::string error = r.out.value("error", "");
    if (c.error.ends_with("…")) {
      // The ellipsis takes several bytes in UTF-8, so its string size is cut off and not a single
      // character.
      EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - std::string("…").size())))
          << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(error.find("download failed: download failed"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  // The replies name the file hostname, so a failed download that had already created its target
  // would leave it here.
  EXPECT_FALSE(std::filesystem::exists(wt_.Path("hostname")));
}

// The service names the file: a download into the working directory or a
// folder never replaces a file that is there, whichever tool asks; a
// dest_path naming that file replaces it.
TEST_F(DownloadFileTest, OnlyAFileTheAgentNamesIsReplaced) {
  svc_.storage().PutObject("files/package.json", "{\"from\": \"service\"}");
  svc_.On("GET", "/api/v1/files/{id}/download-url",
          harness::Reply::Json({{"url", svc_.storage().GetURL("files/package.json")},
                                {"filename", "package.json"},
                                {"expires_in", 60}}));
  std::filesystem::create_directories(wt_.Path("sub"));
  struct Case {
    std::string name;
    std::string tool;
    nlohmann::json args;
    std::string at;  // the file there before, relative to the worktree
    // Also the expected value of success, since a refused replacement is a failed download.
    bool replaced;
  };
  const std::vector<Case> cases = {
      {"no destination", "download_file", {{"file_id", "f1"}}, "package.json", false},
      {"a folder",
       "download_file",
       {{"file_id", "f1"}, {"dest_path", wt_.Path("sub")}},
       "sub/package.json",
       false},
      {"the composite tool",
       "manage_files",
       {{"action", "download"}, {"params", {{"file_id", "f1"}}}},
       "package.json",
       false},
      {"the file named",
       "download_file",
       {{"file_id", "f1"}, {"dest_path", wt_.Path("package.json")}},
       "package.json",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Start(c.tool == "manage_files" ? "full" : "");
    // Written afresh on each pass, so no row sees content left by an earlier one; three of the
    // four share package.json.
    wt_.Write(c.at, "{\"tracked\": true}");
    testing::ToolCall r = Call(c.tool, c.args);
    ASSERT_FALSE(r.error) << *r.error;
    // The composite tool's answer holds the action's.
    const nlohmann::json out = r.out.contains("result") ? r.out["result"] : r.out;
    // The default is the opposite of what is expected, so an answer without a success key fails:
    // for a row with replaced true it reads as false.
    EXPECT_EQ(out.value("success", !c.replaced), c.replaced) << r.out.dump();
    EXPECT_EQ(wt_.Read(c.at), c.replaced ? "{\"from\": \"service\"}" : "{\"tracked\": true}");
    if (!c.replaced) {
      // The message names the final file and not the folder passed in: dest_path sub gives
      // sub/package.json, which can be handed back as dest_path to replace it.
      EXPECT_EQ(out.value("error", ""),
                wt_.Path(c.at) +
                    " already exists and was not replaced; pass dest_path naming "
                    "that file to replace it, or another path");
    }
  }
}

}  // namespace
}  // namespace tamso::mcp
