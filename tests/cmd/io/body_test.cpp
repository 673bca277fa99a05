/*
 * Checks how a command takes its text body from exactly one of an inline flag or a file, trims it
 * and holds it to a byte or a character limit. The fixture's Read sets up a throwaway command,
 * parses the arguments into the options and only then reads the body, since the read depends on
 * the parsed values. Parse and read failures come back in the same result, so the tests compare
 * error text. The last tests call the limit helpers and the annotation variant directly.
 */
#include "cmd/io/body.h"

#include <gtest/gtest.h>

#include <sstream>

#include "support/temp_dirs.h"

namespace tamso::cmd {
namespace {

class BodyTest : public ::testing::Test {
 protected:
  // A command with the body flags, parsed from args.
  base::Result<std::string> Read(const std::vector<std::string>& args, std::string_view kind,
                                 int64_t byte_limit, int64_t char_limit,
                                 std::string stdin_text = "") {
    cli::Command cmd({.use = "feedback"});
    commandBodyOptions options;
    addCommandBodyFlags(cmd, options, "Feedback text");
    std::istringstream in(stdin_text);
    // Replaces standard input before the read, because a body file of "-" is taken from this
    // stream.
    cmd.SetIn(&in);
    base::Status parsed = cmd.ParseFlags(args);
    if (!parsed.ok()) return parsed.error();
    // A limit of 0 switches that kind of limit off, so each test sets one and passes 0 for the
    // other.
    return readCommandBody(cmd, options.body, options.bodyFile, kind, byte_limit, char_limit);
  }
  // Success gives an empty string, so comparing with an expected message also fails when the read
  // wrongly succeeds.
  std::string ErrorOf(const base::Result<std::string>& r) { return r.ok() ? "" : r.error().text(); }

  harness::TempDir dir_;
};

TEST_F(BodyTest, ExactlyOneSource) {
  EXPECT_EQ(ErrorOf(Read({}, "feedback body", 0, 4000)),
            "exactly one of --body or --body-file is required");
  EXPECT_EQ(ErrorOf(Read({"--body", "x", "--body-file", "-"}, "feedback body", 0, 4000)),
            "exactly one of --body or --body-file is required");
  // An empty value given on the command line counts as given.
  EXPECT_EQ(ErrorOf(Read({"--body="}, "feedback body", 0, 4000)), "feedback body cannot be empty");
}

TEST_F(BodyTest, InlineBodyIsTrimmedAndBounded) {
  EXPECT_EQ(*Read({"--body", "  hello\n"}, "feedback body", 0, 4000), "hello");
  EXPECT_EQ(ErrorOf(Read({"--body", " \n \n"}, "feedback body", 0, 4000)),
            "feedback body cannot be empty");
  EXPECT_EQ(ErrorOf(Read({"--body", std::string(4001, 'x')}, "feedback body", 0, 4000)),
            "feedback body exceeds 4000 characters");
  // 64 KiB is 64 * 1024 = 65536 bytes, so this body is one byte over.
  EXPECT_EQ(ErrorOf(Read({"--body", std::string(65537, 'x')}, "annotation body", 65536, 0)),
            "annotation body exceeds 64 KiB");
}

TEST_F(BodyTest, FileLimitsCountBytesBeforeTrimming) {
  dir_.Write("exact.txt", std::string(65536, 'a'));
  dir_.Write("over.txt", std::string(65537, 'a'));
  // The file holds 65500 + 100 = 65600 bytes and is rejected, although trimming the newlines would
  // bring it under 65536.
  dir_.Write("padded.txt", std::string(65500, 'a') + std::string(100, '\n'));
  EXPECT_EQ(Read({"--body-file", dir_.Path("exact.txt")}, "annotation body", 65536, 0)->size(),
            65536u);
  EXPECT_EQ(ErrorOf(Read({"--body-file", dir_.Path("over.txt")}, "annotation body", 65536, 0)),
            "annotation body exceeds 64 KiB");
  EXPECT_EQ(ErrorOf(Read({"--body-file", dir_.Path("padded.txt")}, "annotation body", 65536, 0)),
            "annotation body exceeds 64 KiB");
  EXPECT_EQ(ErrorOf(Read({"--body-file", dir_.Path("exact.txt")}, "notes", 1000, 0)),
            "notes exceeds 1000 bytes");
}

TEST_F(BodyTest, FileCharacterLimitReadsFourBytesPerCharacter) {
  std::string wide;
  for (int i = 0; i < 4000; ++i)
    wide += "\xF0\x9F\x98\x80";  // 4 bytes each
  dir_.Write("wide.txt", wide);
  // 4000 characters of 4 bytes make 16000 bytes, all of which must be read and accepted. size()
  // counts bytes, not characters.
  EXPECT_EQ(Read({"--body-file", dir_.Path("wide.txt")}, "feedback body", 0, 4000)->size(), 16000u);
  // 4001 bytes are far below the 16000 allowed for reading, so only the character count can reject
  // this file.
  dir_.Write("long.txt", std::string(4001, 'x'));
  EXPECT_EQ(ErrorOf(Read({"--body-file", dir_.Path("long.txt")}, "feedback body", 0, 4000)),
            "feedback body exceeds 4000 characters");
}

TEST_F(BodyTest, StandardInputAndMissingFile) {
  EXPECT_EQ(*Read({"--body-file", "-"}, "feedback body", 0, 4000, "\n  from stdin \n"),
            "from stdin");
  EXPECT_EQ(ErrorOf(Read({"--body-file", "-"}, "feedback body", 0, 4000, "   ")),
            "feedback body cannot be empty");
  std::string missing = dir_.Path("missing.txt");
  EXPECT_EQ(ErrorOf(Read({"--body-file", missing}, "feedback body", 0, 4000)),
            "open " + missing + ": no such file or directory");
}

TEST(CommandBodyLimit, Formats) {
  EXPECT_EQ(formatCommandBodyLimit(65536, false), "64 KiB");
  // 1000 is not a whole number of KiB, so it stays in bytes.
  EXPECT_EQ(formatCommandBodyLimit(1000, false), "1000 bytes");
  EXPECT_EQ(formatCommandBodyLimit(4000, true), "4000 characters");
  // These bytes are not valid UTF-8, and each counts as one character: two fit a limit of 2, three
  // do not.
  EXPECT_TRUE(enforceCommandBodyLimit("\xff\xfe", "x", 0, 2).ok());
  EXPECT_FALSE(enforceCommandBodyLimit("\xff\xfe\xfd", "x", 0, 2).ok());
}

TEST(AnnotationBody, FlagsAndLimit) {
  cli::Command cmd({.use = "create"});
  commandBodyOptions options;
  addAnnotationBodyFlags(cmd, options);
  ASSERT_NE(cmd.Flags().Lookup("body"), nullptr);
  EXPECT_EQ(cmd.Flags().Lookup("body")->usage(), "Plain-text comment body");
  EXPECT_EQ(cmd.Flags().Lookup("body-file")->usage(), "Read body from a file, or - for stdin");
  ASSERT_TRUE(cmd.ParseFlags({"--body", std::string(65537, 'y')}).ok());
  // The caller passes no kind or limit, as the annotation reader supplies both itself.
  auto r = readAnnotationBody(cmd, options);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().text(), "annotation body exceeds 64 KiB");
}

}  // namespace
}  // namespace tamso::cmd
