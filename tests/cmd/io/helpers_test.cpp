/*
 * Pins down the exact text and values that small command-line helpers produce: name checks, alias
 * slugs, expiry flags, durations, timestamps and a share notice. The cases set literal inputs
 * beside literal results, so a reworded message fails here. Two groups touch state that belongs to
 * the whole process. The time cases change TZ, which their fixture puts back, and the share case
 * installs its own stderr writer and browser opener, then hands null to both before it checks
 * anything.
 */
#include "cmd/io/helpers.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <memory>

#include "ui/ui.h"

namespace tamso::cmd {
namespace {

// Folds success into the empty string, so a row whose expected text is empty means that the name
// must be accepted.
std::string errorOf(const base::Status& st) {
  return st.ok() ? "" : st.error().text();
}

TEST(ValidateResourceName, ChecksInOrder) {
  // The 129 and 128 rows sit on either side of the length limit. The reserved-word rows show that
  // the match ignores case, outer spaces and the trailing mark, while the message quotes the name
  // as typed. "Run Tests" passes because the name as a whole is compared, not its first word.
  struct Row {
    std::string name;
    std::string want;
  } rows[] = {
      {"", "test name cannot be empty"},
      {std::string(129, 'a'), "test name too long (129 chars, max 128)"},
      {std::string(128, 'a'), ""},
      {[] {
         // Length is counted in bytes: 50 euro signs of three UTF-8 bytes each make 150, over the
         // limit although there are only 50 characters.
         std::string s;
         for (int i = 0; i < 50; ++i)
           s += "€";
         return s;
       }(),
       "test name too long (150 chars, max 128)"},
      {"flows/login",
       "test name cannot contain path separators — use a plain name (e.g. "
       "'login-flow')"},
      {"flows\\login",
       "test name cannot contain path separators — use a plain name (e.g. "
       "'login-flow')"},
      {"Login.YAML", "test name should not include a file extension (got 'Login.YAML')"},
      {"login.yml", "test name should not include a file extension (got 'login.yml')"},
      {"data.json", "test name should not include a file extension (got 'data.json')"},
      {"Run", "'Run' is a reserved command name and cannot be used as a test name"},
      {"  history!", "'  history!' is a reserved command name and cannot be used as a test name"},
      {"Run Tests", ""},
  };
  for (const auto& r : rows)
    EXPECT_EQ(errorOf(validateResourceName(r.name, "test")), r.want) << r.name;
  EXPECT_EQ(errorOf(validateResourceName("share", "workflow")),
            "'share' is a reserved command name and cannot be used as a workflow name");
  // Pins the size of the list, so adding or dropping a reserved name means a change here too.
  EXPECT_EQ(reservedNames().size(), 19u);
}

TEST(SanitizeNameForAlias, Cases) {
  // Each run of spaces and hyphens becomes one hyphen, and none is left at either end.
  EXPECT_EQ(sanitizeNameForAlias("  My -- Test!  "), "my-test");
  // The accented letter leaves neither a plain e nor a trailing hyphen.
  EXPECT_EQ(sanitizeNameForAlias("Café"), "caf");
  EXPECT_EQ(sanitizeNameForAlias("Login_Flow 2"), "login_flow-2");
  // A name with nothing usable in it gives an empty alias, which callers have to expect.
  EXPECT_EQ(sanitizeNameForAlias("---"), "");
  EXPECT_EQ(sanitizeNameForAlias("日本"), "");
}

TEST(ParseExpirationFlag, ValuesAndErrors) {
  // An empty optional could mean either no expiry or a failed parse, so the lambda records a
  // failure of its own when the parse did not succeed.
  auto hours = [](std::string_view v) -> std::optional<int64_t> {
    auto r = parseExpirationFlag(v);
    EXPECT_TRUE(r.ok()) << v;
    return r.ok() ? *r : std::nullopt;
  };
  EXPECT_EQ(hours("24H"), 24);
  EXPECT_EQ(hours("30d"), 720);
  // Weeks and days come out in hours: 2 x 7 x 24 = 336.
  EXPECT_EQ(hours("2w"), 336);
  EXPECT_EQ(hours("  never  "), std::nullopt);
  // A bare zero means no expiry, as a blank value does, but a zero with a unit is an error in the
  // list below.
  EXPECT_EQ(hours("0"), std::nullopt);
  EXPECT_EQ(hours(""), std::nullopt);
  for (std::string_view bad : {"0d", "-1d", "1.5d", "30m", "d", " 5X "}) {
    auto r = parseExpirationFlag(bad);
    ASSERT_FALSE(r.ok()) << bad;
    std::string v = std::string(bad);
    EXPECT_NE(r.error().text().find("(use e.g. 24h, 30d, 4w, or never)"), std::string::npos);
  }
  // The message quotes the value after trimming and lower-casing, so " 5X " is shown as 5x.
  EXPECT_EQ(parseExpirationFlag(" 5X ").error().text(),
            "invalid --expires value \"5x\" (use e.g. 24h, 30d, 4w, or never)");
}

TEST(ValidatePrivateShareFlags, ExpiresOnlyForPublicLinks) {
  EXPECT_EQ(errorOf(validatePrivateShareFlags(true, "24h")),
            "--expires applies only to public links; drop it or omit --private");
  // A blank value counts as no flag at all, so it does not clash with a private share.
  EXPECT_TRUE(validatePrivateShareFlags(true, "  ").ok());
  EXPECT_TRUE(validatePrivateShareFlags(false, "24h").ok());
}

TEST(SmallText, UUIDPrefixAndCapital) {
  EXPECT_TRUE(looksLikeUUID("  123E4567-E89B-12D3-A456-426614174000 "));
  EXPECT_FALSE(looksLikeUUID("{123e4567-e89b-12d3-a456-426614174000}"));
  EXPECT_FALSE(looksLikeUUID("123e4567e89b12d3a456426614174000"));
  EXPECT_EQ(truncatePrefix("0123456789", 8), "01234567");
  EXPECT_EQ(truncatePrefix("0123", 8), "0123");
  EXPECT_EQ(capitalizeFirst("completed"), "Completed");
  EXPECT_EQ(capitalizeFirst(""), "");
}

TEST(FormatDurationSecs, Cases) {
  EXPECT_EQ(formatDurationSecs(0.4), "<1s");
  // Fractions are cut off, not rounded: 59.9 stays at 59 and does not turn into a minute.
  EXPECT_EQ(formatDurationSecs(59.9), "59s");
  EXPECT_EQ(formatDurationSecs(90), "1m 30s");
  EXPECT_EQ(formatDurationSecs(120), "2m");
  EXPECT_EQ(formatDurationSecs(3600), "1h");
  // 3725 is 1h 2m 5s; from an hour up the seconds are dropped.
  EXPECT_EQ(formatDurationSecs(3725), "1h 2m");
}

class FormatAbsoluteTimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tz = getenv("TZ");
    // The value is copied, since the pointer from getenv may not survive the setenv below. An
    // empty optional records that TZ was not set, which differs from being set to nothing.
    saved_ = tz ? std::optional<std::string>(tz) : std::nullopt;
    setenv("TZ", "UTC", 1);
    // The C library rereads TZ here; without this call a zone loaded earlier could stay in force.
    tzset();
  }
  void TearDown() override {
    if (saved_) {
      setenv("TZ", saved_->c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  std::optional<std::string> saved_;
};

TEST_F(FormatAbsoluteTimeTest, Forms) {
  EXPECT_EQ(formatAbsoluteTime(""), "-");
  EXPECT_EQ(formatAbsoluteTime("2024-03-05T14:07:09Z"), "Mar 05, 14:07");
  // The offset is applied: 14:07 at +02:00 is 12:07 in UTC.
  EXPECT_EQ(formatAbsoluteTime("2024-03-05T14:07:09.123456789+02:00"), "Mar 05, 12:07");
  EXPECT_EQ(formatAbsoluteTime("2024-03-05T14:07:09"), "Mar 05, 14:07");
  EXPECT_EQ(formatAbsoluteTime("2024-03-05T14:07:09.123456"), "Mar 05, 14:07");
  EXPECT_EQ(formatAbsoluteTime("2024-12-31 23:59:00"), "Dec 31, 23:59");
  EXPECT_EQ(formatAbsoluteTime("2024-12-31 23:59:00.5"), "Dec 31, 23:59");
  // Text that is not a timestamp comes back as it is, cut to 16 characters. The month 13 below
  // fails to parse and takes the same path.
  EXPECT_EQ(formatAbsoluteTime("yesterday at noon, roughly"), "yesterday at noo");
  EXPECT_EQ(formatAbsoluteTime("soon"), "soon");
  EXPECT_EQ(formatAbsoluteTime("2024-13-05T14:07:09Z"), "2024-13-05T14:07");
  // The zero time is no time at all, in every zone.
  for (const char* zone : {"UTC", "Asia/Kolkata", "America/St_Johns"}) {
    setenv("TZ", zone, 1);
    tzset();
    EXPECT_EQ(formatAbsoluteTime("0001-01-01T00:00:00Z"), "never") << zone;
  }
}

TEST_F(FormatAbsoluteTimeTest, LocalZone) {
  setenv("TZ", "America/New_York", 1);
  tzset();
  // New York is five hours behind UTC in January, so 12:30 becomes 07:30.
  EXPECT_EQ(formatAbsoluteTime("2024-01-15T12:30:00Z"), "Jan 15, 07:30");
}

}  // namespace
}  // namespace tamso::cmd

namespace tamso::cmd {
namespace {

class CaptureWriter : public ui::Writer {
 public:
  base::Result<size_t> Write(std::string_view bytes) override {
    text += bytes;
    // Reporting the full size tells the caller that no bytes are left to write.
    return bytes.size();
  }
  std::string text;
};

TEST(PrintOrganizationShareLink, LinesAndBrowser) {
  auto capture = std::make_shared<CaptureWriter>();
  ui::SetStderrW(capture);
  std::vector<std::string> opened;
  // The opener both records the address and fails, so one call covers what is opened and what is
  // said when that does not work. It refers to a local vector and must be taken out before that
  // goes.
  ui::SetBrowserOpener([&opened](const std::string& address) -> base::Status {
    opened.push_back(address);
    return base::Error("no display");
  });
  printOrganizationShareLink("https://app.tamso.dev/sessions/s-1", true);
  ui::SetBrowserOpener(nullptr);
  ui::SetStderrW(nullptr);
  EXPECT_EQ(opened, (std::vector<std::string>{"https://app.tamso.dev/sessions/s-1"}));
  EXPECT_NE(capture->text.find("✓ Organization link ready\n"), std::string::npos) << capture->text;
  EXPECT_NE(capture->text.find("https://app.tamso.dev/sessions/s-1"), std::string::npos);
  EXPECT_NE(capture->text.find("Only members of your Tamso organization can open it; no public "
                               "link was created.\n"),
            std::string::npos);
  // A browser that does not open only adds a warning; the link is still printed for the user to
  // copy.
  EXPECT_NE(capture->text.find("⚠ Could not open browser: no display\n"), std::string::npos);
}

}  // namespace
}  // namespace tamso::cmd
