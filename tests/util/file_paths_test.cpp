/*
 * Checks the path helpers: Clean, Dir, Base, Join and Rel against literal strings, and Abs and
 * EvalSymlinks against the working directory and a temporary tree.
 */
#include "util/file_paths.h"

#include <filesystem>
#include <string>

#include "gtest/gtest.h"
#include "support/temp_dirs.h"

namespace tamso::util::paths {
namespace {

TEST(FilePaths, Clean) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "."},           {"/", "/"},
      {"//a//b/", "/a/b"}, {"a/./b", "a/b"},
      {"a/../b", "b"},     {"/../a", "/a"},
      {"../a", "../a"},    {"a/../..", ".."},
      {"./", "."},         {"a/b/../../..", ".."},
      {"/a/b/..", "/a"},
  };
  // A ".." removes the component before it; at the root it vanishes, and in a relative path with
  // nothing left to remove it stays. So "a/b/../../.." uses up b, then a, and ends as "..".
  for (auto [in, want] : cases)
    EXPECT_EQ(Clean(in), want) << in;
}

TEST(FilePaths, DirBaseAndJoin) {
  EXPECT_EQ(Dir("/a/b"), "/a");
  EXPECT_EQ(Dir("/a"), "/");
  EXPECT_EQ(Dir("/"), "/");
  EXPECT_EQ(Dir("a"), ".");
  EXPECT_EQ(Base("/a/b/"), "b");
  EXPECT_EQ(Base("/"), "/");
  EXPECT_EQ(Base(""), ".");
  EXPECT_EQ(Join({"/a", "", "b/../c"}), "/a/c");
  EXPECT_EQ(Join({"", ""}), "");
}

TEST(FilePaths, Rel) {
  struct Case {
    const char* base;
    const char* target;
    const char* want;
  };
  const Case cases[] = {
      {"/a", "/a", "."}, {"/a", "/a/b/c", "b/c"}, {"/a/b", "/a", ".."}, {"/a/b", "/c", "../../c"},
      {"/", "/x", "x"},  {"a", "a/b", "b"},       {"/a", "b", "error"}, {"..", "a", "error"},
  };
  for (const Case& c : cases) {
    auto r = Rel(c.base, c.target);
    // A failed Rel is folded into the word "error", so one table holds both outcomes. It fails
    // when absolute and relative are mixed, and from "..", whose own name below its parent the
    // text does not tell.
    EXPECT_EQ(r.ok() ? *r : "error", c.want) << c.base << " " << c.target;
  }
}

TEST(FilePaths, AbsAndEvalSymlinks) {
  harness::TempDir tmp;
  tmp.Mkdir("real/sub");
  std::filesystem::create_directory_symlink(tmp.Path("real"), tmp.Path("link"));
  auto resolved = EvalSymlinks(tmp.Path("link/sub"));
  ASSERT_TRUE(resolved.ok());
  EXPECT_EQ(*resolved, tmp.Path("real/sub"));
  EXPECT_FALSE(EvalSymlinks(tmp.Path("missing")).ok());

  auto abs = Abs("x/../y");
  ASSERT_TRUE(abs.ok());
  EXPECT_EQ(*abs, Join({std::filesystem::current_path().string(), "y"}));
  EXPECT_EQ(*Abs("/a/./b/"), "/a/b");
  EXPECT_EQ(ComponentCount("."), 0u);
  EXPECT_EQ(ComponentCount("a/b/c"), 3u);
}

}  // namespace
}  // namespace tamso::util::paths
