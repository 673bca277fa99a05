// The paths upload_file refuses: anything under a .tamso folder or the
// credential folder, whether named directly or reached through a link.
#include "mcp/tag_file_tools.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dirs.h"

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

}  // namespace
}  // namespace tamso::mcp
