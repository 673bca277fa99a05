// The paths upload_file refuses: anything under a .tamso folder or the
// credential folder, whether named directly or reached through a link; and
// what download_file says when a download fails.
#include "mcp/tag_file_tools.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "support/temp_dirs.h"
#include "tool_call_fixture.h"

namespace tamso::mcp {
namespace {

TEST(ProtectedUploadPathReason, RefusesProjectAndCredentialFiles) {
  harness::TempDir dir;
  const std::string creds = dir.Mkdir("home/secrets");
  dir.Write("home/secrets/credentials.json", "{}");
  dir.Write("project/.tamso/config.yaml", "project: {}\n");
  dir.Write("project/assets/logo.png", "png");
  dir.Write("project/notes.txt", "hello");
  std::filesystem::create_symlink(dir.Path("home/secrets/credentials.json"),
                                  dir.Path("project/innocent.json"));
  std::filesystem::create_symlink(dir.Path("project/.tamso"), dir.Path("project/settings"));

  struct Case {
    std::string path;
    bool refused;
  };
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

class DownloadFileTest : public testing::ToolCallTest {};

TEST_F(DownloadFileTest, AFailedDownloadSaysSoOnceAndShowsTheAddressAsGiven) {
  svc_.On("GET", "/storage/dropped", harness::Reply::Drop());
  struct Case {
    std::string url;
    std::string error;  // the whole text, or its start when it ends in "…"
  };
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
    svc_.On("GET", "/api/v1/files/{id}/download-url",
            harness::Reply::Json({{"url", c.url}, {"filename", "hostname"}, {"expires_in", 60}}));
    testing::ToolCall r = Call("download_file", {{"file_id", "f1"}});
    ASSERT_FALSE(r.error) << *r.error;
    EXPECT_EQ(r.out["success"], false) << c.url;
    const std::string error = r.out.value("error", "");
    if (c.error.ends_with("…")) {
      EXPECT_TRUE(error.starts_with(c.error.substr(0, c.error.size() - std::string("…").size())))
          << error;
    } else {
      EXPECT_EQ(error, c.error);
    }
    EXPECT_EQ(error.find("download failed: download failed"), std::string::npos) << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  }
  EXPECT_FALSE(std::filesystem::exists(wt_.Path("hostname")));
}

}  // namespace
}  // namespace tamso::mcp
