/*
 * Feeds literal service answers to the API and upload error helpers and compares the exact strings
 * and fields that come out. BodyCases builds a table of bodies, and one loop parses each with
 * parseAPIErrorBody and checks the parsed fields apart from the text that Error() puts together
 * from them. The tests after it take the pieces one by one: lookups in a detail object, errors
 * found again through a wrapping, HTML stripping and the concurrency wording. The storage tests
 * cover the code read from an XML body, the statuses worth another try and the media type of a
 * path. The hint constants are shared, so a changed wording shows up in several tests.
 */
#include "api/errors.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "api/storage.h"

namespace tamso::api {
namespace {

using ::testing::HasSubstr;

// Compared whole, with the line break, the two spaces and the arrow, so a change of layout fails
// as surely as a change of words.
const std::string kAllowance =
    "Your workspace has used its included allowance. Choose a plan with more monthly usage:\n  "
    "\u2192 tamso auth billing";
const std::string kConcurrency = "Upgrade your plan for more concurrency: tamso auth billing";
const std::string kExpired = "Session may have expired. Run 'tamso auth login' to re-authenticate.";

// One row of the table: status and body go in, the four fields are what the parsed error must
// hold, and text is what Error() must return. The label serves only to name the row in a failure.
struct BodyCase {
  std::string label;
  int status;
  std::string body;
  std::string code, message, detail, hint;
  std::string text;
};

// Every body shape the service (or something in front of it) sends.
std::vector<BodyCase> BodyCases() {
  // 600 bytes without a space leave no word boundary to fall back to, so the cut lands at exactly
  // 500 bytes.
  std::string long_text(600, 'x');
  // START marks the beginning of the 800 bytes. Keeping the last 500 drops the first 300 and START
  // with them, so the expected text of 500 times p proves which end was kept.
  std::string long_pre(800, 'p');
  long_pre.replace(0, 5, "START");
  // Words of an error page, long enough to be cut: a byte budget alone ends
  // the first 500 bytes inside "Server", and starts the last 500 inside
  // "Internal".
  const std::string unit = "Internal Server Error ";
  // 30 units of 22 bytes, less the trailing space, make 659 bytes, well above the budget of 500.
  std::string words;
  for (int i = 0; i < 30; ++i)
    words += unit;
  words.pop_back();
  // The 4 bytes of "500 " and 22 units of 22 bytes make 488. The 12 bytes left hold "Internal
  // Ser", so the cut goes back to the end of "Internal".
  std::string first_words = "500 ";
  for (int i = 0; i < 22; ++i)
    first_words += unit;
  first_words += "Internal...";
  // The last 500 of 659 bytes begin at byte 159, which is 7 units (154) and 5 letters into the
  // eighth. The cut moves forward to "Server Error" of that unit, and 22 whole units follow.
  std::string last_words = "...Server Error";
  for (int i = 0; i < 22; ++i)
    last_words += " " + unit.substr(0, unit.size() - 1);
  // 62 words of 8 bytes end at byte 496, and 500 would fall inside the next "timeout". Without the
  // space after the last whole word 495 bytes remain, the length the table expects.
  std::string plain_words;
  for (int i = 0; i < 100; ++i)
    plain_words += "timeout ";
  // Values follow the order of the fields: label, status, body, code, message, detail, hint, text.
  // The text joins message and detail with ": ", or takes the one that is there, and puts the hint
  // on a line of its own. Where the detail already holds the hint, the hint field is still set but
  // the text doesn't repeat it. A code never shows in the text, and a key of the wrong type is
  // passed over without losing the good keys beside it.
  return {
      {"error and detail", 403, R"({"error":"Not allowed","detail":"Missing scope"})", "",
       "Not allowed", "Missing scope", "", "Not allowed: Missing scope"},
      {"message only", 400, R"({"message":"bad input"})", "", "bad input", "", "", "bad input"},
      {"error wins over message", 400, R"({"error":"E","message":"M"})", "", "E", "", "", "E"},
      {"empty error falls back to message", 400, R"({"error":"","message":"M"})", "", "M", "", "",
       "M"},
      {"code is kept as sent", 400, R"({"code":" bad_thing ","error":"E"})", " bad_thing ", "E", "",
       "", "E"},
      {"401 hint", 401, R"({"detail":"Invalid token"})", "", "", "Invalid token", kExpired,
       "Invalid token\n" + kExpired},
      {"401 hint already in the detail", 401, R"({"detail":"Nope. )" + kExpired + R"("})", "", "",
       "Nope. " + kExpired, kExpired, "Nope. " + kExpired},
      {"402 hint", 402, R"({"error":"Payment required"})", "", "Payment required", "", kAllowance,
       "Payment required\n" + kAllowance},
      {"detail object with message", 429,
       R"({"detail":{"message":"Busy","code":"concurrency_limit"}})", "", "", "Busy", kConcurrency,
       "Busy\n" + kConcurrency},
      {"concurrency message on 409", 409, R"({"error":"Your concurrency is fully utilized"})", "",
       "Your concurrency is fully utilized", "", kConcurrency,
       "Your concurrency is fully utilized\n" + kConcurrency},
      {"concurrency message on 400 gets no hint", 400,
       R"({"error":"Your concurrency is fully utilized"})", "",
       "Your concurrency is fully utilized", "", "", "Your concurrency is fully utilized"},
      {"concurrency code", 429, R"({"code":"CONCURRENCY_LIMIT_REACHED","error":"slow down"})",
       "CONCURRENCY_LIMIT_REACHED", "slow down", "", kConcurrency, "slow down\n" + kConcurrency},
      {"concurrency error_type in the detail", 409,
       R"({"detail":{"error_type":" concurrency_limit_exceeded "}})", "", "",
       R"({"error_type":" concurrency_limit_exceeded "})", kConcurrency,
       R"({"error_type":" concurrency_limit_exceeded "})"
       "\n" +
           kConcurrency},
      {"version conflict object", 409,
       R"({"detail":{"error":"version_conflict","current_version":3}})", "", "",
       R"({"current_version":3,"error":"version_conflict"})", "",
       R"({"current_version":3,"error":"version_conflict"})"},
      {"detail number", 400, R"({"detail":42})", "", "", "42", "", "42"},
      {"detail list", 400, R"({"detail":["a",1,true]})", "", "", R"(["a",1,true])", "",
       R"(["a",1,true])"},
      {"detail null falls back to the body", 500, R"({"detail":null})", "", "",
       R"({"detail":null})", "", R"({"detail":null})"},
      {"detail compact json escapes like Go", 400, R"({"detail":{"html":"<b>&"}})", "", "",
       R"({"html":"\u003cb\u003e\u0026"})", "", R"({"html":"\u003cb\u003e\u0026"})"},
      {"validation issues only", 422,
       R"({"errors":[{"field":"name","message":"required"},{"message":" bad "},{"field":"","message":""}]})",
       "", "",
       R"({"errors":[{"field":"name","message":"required"},{"message":" bad "},{"field":"","message":""}]}; name: required; bad)",
       "",
       R"({"errors":[{"field":"name","message":"required"},{"message":" bad "},{"field":"","message":""}]}; name: required; bad)"},
      {"validation issues after a message", 422,
       R"({"error":"Invalid","errors":[{"field":"email","message":"taken"}]})", "", "Invalid",
       "email: taken", "", "Invalid: email: taken"},
      {"validation issues already in the detail", 422,
       R"({"detail":"email: taken","errors":[{"field":"email","message":"taken"}]})", "", "",
       "email: taken", "", "email: taken"},
      {"validation issues appended to the detail", 422,
       R"({"detail":"check input","errors":[{"field":"email","type":"x"}]})", "", "",
       "check input; email", "", "check input; email"},
      {"empty body", 502, "", "", "", "", "", "HTTP 502: Bad Gateway"},
      {"unknown status", 599, "", "", "", "", "", "HTTP 599: "},
      {"plain text", 500, "upstream timed out", "", "", "upstream timed out", "",
       "upstream timed out"},
      {"long plain text is cut at 500 bytes", 500, long_text, "", "", std::string(500, 'x') + "...",
       "", std::string(500, 'x') + "..."},
      {"exactly 500 bytes is not cut", 500, std::string(500, 'y'), "", "", std::string(500, 'y'),
       "", std::string(500, 'y')},
      {"json that is not an object", 400, R"(["oops"])", "", "", R"(["oops"])", "", R"(["oops"])"},
      {"error of the wrong type", 400, R"({"error":{"nested":true}})", "", "",
       R"({"error":{"nested":true}})", "", R"({"error":{"nested":true}})"},
      {"numeric code before the message", 403, R"({"code":403,"message":"Forbidden for this org"})",
       "", "Forbidden for this org", "", "", "Forbidden for this org"},
      {"numeric code after the message", 403, R"({"message":"Forbidden for this org","code":403})",
       "", "Forbidden for this org", "", "", "Forbidden for this org"},
      {"wrong-typed keys around a detail", 400,
       R"({"error":7,"detail":"bad input","message":["x"],"errors":"none","code":"E1"})", "E1", "",
       "bad input", "", "bad input"},
      {"html pre block", 500,
       "<!DOCTYPE html><html><body><pre>first</pre><p>x</p><pre> Trace <b>line</b> "
       "</pre></body></html>",
       "", "", "Trace line", "", "Trace line"},
      {"html last code block", 502,
       "<html><code>first</code><p>mid</p><code> second </code></html>", "", "", "second", "",
       "second"},
      {"html empty last block gives the page text", 502,
       "<html><body><code>E1</code><code>  </code></body></html>", "", "", "E1", "", "E1"},
      {"html long pre keeps its end, the cut marked", 500,
       "<html><pre>" + long_pre + "</pre></html>", "", "", "..." + std::string(500, 'p'), "",
       "..." + std::string(500, 'p')},
      {"html long pre is cut between words", 500, "<html><pre>" + words + "</pre></html>", "", "",
       last_words, "", last_words},
      {"html page text is cut between words", 500,
       "<html><body><h1>500 " + words + "</h1></body></html>", "", "", first_words, "",
       first_words},
      {"long plain text is cut between words", 502, plain_words, "", "",
       plain_words.substr(0, 495) + "...", "", plain_words.substr(0, 495) + "..."},
      {"html without blocks gives its text", 503,
       "<html><head><title>503</title></head><body> Service down </body></html>", "", "",
       "503 Service down", "", "503 Service down"},
      {"html of a proxy: the text between tags stays apart", 500,
       "<html><head><title>500 Internal Server Error</title></head><body><center><h1>500 "
       "Internal Server Error</h1></center><hr><center>nginx</center></body></html>",
       "", "", "500 Internal Server Error 500 Internal Server Error nginx", "",
       "500 Internal Server Error 500 Internal Server Error nginx"},
      {"html of a proxy with its line feeds", 502,
       "<html>\r\n<head><title>502 Bad Gateway</title></head>\r\n<body>\r\n<center><h1>502 "
       "Bad Gateway</h1></center>\r\n<hr><center>nginx/1.25</center>\r\n</body>\r\n</html>\r\n",
       "", "", "502 Bad Gateway 502 Bad Gateway nginx/1.25", "",
       "502 Bad Gateway 502 Bad Gateway nginx/1.25"},
      {"html of tags only", 500, "<html><body></body></html>", "", "",
       "Server returned an HTML error page (check backend logs for details)", "",
       "Server returned an HTML error page (check backend logs for details)"},
      {"upper-case HTML tag is plain text", 500, "<HTML><PRE>x</PRE></HTML>", "", "",
       "<HTML><PRE>x</PRE></HTML>", "", "<HTML><PRE>x</PRE></HTML>"},
  };
}

// Uses EXPECT throughout, so one wrong row neither hides its other wrong fields nor stops the rows
// after it.
TEST(APIErrorTest, EveryBodyShapeGivesItsTextAndHint) {
  for (const BodyCase& c : BodyCases()) {
    APIError e = parseAPIErrorBody(c.status, c.body);
    EXPECT_EQ(e.StatusCode, c.status) << c.label;
    EXPECT_EQ(e.Code, c.code) << c.label;
    EXPECT_EQ(e.Message, c.message) << c.label;
    EXPECT_EQ(e.Detail, c.detail) << c.label;
    EXPECT_EQ(e.Hint, c.hint) << c.label;
    // Checked apart from the fields, because the same message, detail and hint could still be
    // joined wrongly.
    EXPECT_EQ(e.Error(), c.text) << c.label;
  }
}

TEST(APIErrorTest, DetailObjectValidationIssuesAndLookups) {
  // The detail holds a string, a bool and a number, so each lookup below can be tried on a value
  // of its own type and on one of another type.
  APIError e =
      parseAPIErrorBody(409, R"({"detail":{"error":"version_conflict","use_legacy":true,"n":1}})");
  ASSERT_TRUE(e.DetailObject.has_value());
  // Needs both the 409 status and a detail object whose error is version_conflict. The same object
  // with status 400, further down, is no conflict.
  EXPECT_TRUE(e.IsTestVersionConflict());
  EXPECT_EQ(e.DetailString("error"), "version_conflict");
  // A number is not turned into text. It gives the same empty string as a missing key, so a caller
  // can't tell the two apart by the result.
  EXPECT_EQ(e.DetailString("n"), "");
  EXPECT_EQ(e.DetailString("missing"), "");
  EXPECT_TRUE(e.DetailBool("use_legacy"));
  EXPECT_FALSE(e.DetailBool("error"));
  EXPECT_FALSE(
      parseAPIErrorBody(400, R"({"detail":{"error":"version_conflict"}})").IsTestVersionConflict());
  // The same word as a plain string leaves DetailObject unset, since only a JSON object fills it.
  EXPECT_FALSE(parseAPIErrorBody(409, R"({"detail":"version_conflict"})").DetailObject.has_value());

  // Fields are trimmed, and the empty object stays in the list as an issue with three empty
  // fields. In the table above such an issue adds nothing to the text.
  APIError issues =
      parseAPIErrorBody(422, R"({"errors":[{"field":" a ","message":" m ","type":" t "},{}]})");
  EXPECT_EQ(issues.ValidationIssues,
            (std::vector<APIValidationIssue>{{"a", "m", "t"}, {"", "", ""}}));

  // Puts the parsed error into a base::Error and adds context around it. The lookups must look
  // through that context, or callers that wrap errors would lose the status.
  base::Error wrapped = base::Error::Wrap("failed to list tests", base::Error::Of(e));
  EXPECT_TRUE(IsTestVersionConflict(wrapped));
  // ASSERT rather than EXPECT, because the next line dereferences the pointer.
  ASSERT_NE(AsAPIError(wrapped), nullptr);
  EXPECT_EQ(AsAPIError(wrapped)->StatusCode, 409);
  EXPECT_FALSE(IsTestVersionConflict(base::Error("plain")));
}

TEST(APIErrorTest, HTMLHelpers) {
  // Each tag becomes a gap, so "a" and "c" don't run together, while an entity such as &amp; is
  // left as written.
  EXPECT_EQ(stripHTMLTags("a<b>c</b>d &amp; e"), "a c d &amp; e");
  // A stray '>' only separates words, and an unclosed '<' takes the rest of the text with it, so
  // "z" is lost.
  EXPECT_EQ(stripHTMLTags("x > y < z"), "x y");
  // White space that stands alone between tags disappears, but the two spaces inside a run of text
  // are kept.
  EXPECT_EQ(stripHTMLTags("<p>\r\n  </p><p>two  words</p>"), "two  words");
  // The byte 0xff can't occur in UTF-8. It becomes the replacement character U+FFFD, written as
  // the three bytes EF BF BD.
  EXPECT_EQ(stripHTMLTags("ok\xff"), "ok\xef\xbf\xbd");
  // A block that is never closed runs to the end of the input instead of being dropped.
  EXPECT_EQ(extractHTMLError("<pre>unclosed"), "unclosed");
  EXPECT_EQ(extractHTMLError("<pre class=\"x\">no marker</pre>"), "no marker");
  // With no pre or code block the page text is used. Its 700 letters hold no space, so it is cut
  // inside the word and the mark is added.
  std::string page = "<html>" + std::string(700, 'w') + "</html>";
  EXPECT_EQ(extractHTMLError(page), std::string(500, 'w') + "...");
}

TEST(APIErrorTest, ConcurrencyVocabulary) {
  // The phrases match in upper or lower case and in the middle of a longer message.
  for (const char* m : {"Concurrency limit reached", "x concurrency LIMIT exceeded y",
                        "not enough concurrency", "all concurrency is fully utilized"}) {
    EXPECT_TRUE(isConcurrencyLimitMessage(m)) << m;
  }
  // "limit" alone is not enough: the matching messages say that it was reached or exceeded.
  EXPECT_FALSE(isConcurrencyLimitMessage("concurrency limit"));
  // Codes are compared without regard to case or outer spaces, but as a whole: the bare
  // "CONCURRENCY" below is not one of them.
  for (const char* c :
       {"concurrency_limit", " CONCURRENCY_LIMIT_REACHED ", "Concurrency_Limit_Exceeded"}) {
    EXPECT_TRUE(isConcurrencyLimitCode(c)) << c;
  }
  EXPECT_FALSE(isConcurrencyLimitCode("CONCURRENCY"));
  EXPECT_EQ(withConcurrencyUpgradeHint("Concurrency limit reached"),
            "Concurrency limit reached\n" + kConcurrency);
  // A message that already names the billing command comes back unchanged, even though it doesn't
  // contain the full hint sentence.
  EXPECT_EQ(withConcurrencyUpgradeHint("Concurrency limit reached. Run tamso auth billing"),
            "Concurrency limit reached. Run tamso auth billing");
  EXPECT_EQ(withConcurrencyUpgradeHint("device busy"), "device busy");
  EXPECT_EQ(authHintForStatus(401), kExpired);
  EXPECT_EQ(authHintForStatus(402), kAllowance);
  EXPECT_EQ(authHintForStatus(403), "");
}

TEST(StorageErrorTest, ProviderCodesAndTexts) {
  struct Case {
    std::string body;
    std::string code;
  };
  // The code must be a direct child of Error in well-formed XML, so a nested one, a missing end
  // tag or an unknown entity gives an empty string. Outer spaces are trimmed and CDATA is read. 64
  // characters pass and 65 don't, and an inner space or a non-ASCII letter rejects the whole value
  // instead of shortening it.
  for (
      const Case& c : std::vector<Case>{
          {R"(<?xml version="1.0" encoding="UTF-8"?><Error><Code>AccessDenied</Code><Message>no</Message></Error>)",
           "AccessDenied"},
          {"<Error>\n  <Code> NoSuchUpload </Code>\n</Error>", "NoSuchUpload"},
          {R"(<Error xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Code>Slow.Down-1_x</Code></Error>)",
           "Slow.Down-1_x"},
          {"<Error><Code><![CDATA[Expired]]></Code></Error>", "Expired"},
          {"<!-- c --><Error a='1'><Nested><Code>Inner</Code></Nested></Error>", ""},
          {"<Error><Code>" + std::string(65, 'A') + "</Code></Error>", ""},
          {"<Error><Code>" + std::string(64, 'A') + "</Code></Error>", std::string(64, 'A')},
          {"<Error><Code>Access Denied</Code></Error>", ""},
          {"<Error><Code>Acc\xc3\xa9s</Code></Error>", ""},
          {"<Error><Code>AccessDenied</Code>", ""},
          {"<Error><Code>AccessDenied</Wrong></Error>", ""},
          {"<Error><Code>A&bogus;</Code></Error>", ""},
          {"not xml at all", ""},
          {"", ""},
      }) {
    EXPECT_EQ(safeUploadProviderCode(c.body), c.code) << c.body;
  }
  EXPECT_EQ(
      formatUploadStatusError(403, "<Error><Code>AccessDenied</Code></Error>", std::nullopt).text(),
      "upload failed with status 403 (AccessDenied)");
  // An HTML body yields no code, so the parentheses are left out and nothing of the body reaches
  // the message.
  EXPECT_EQ(formatUploadStatusError(503, "<html>busy</html>", std::nullopt).text(),
            "upload failed with status 503");
  // When reading the body failed, the text says only that. The cause, "connection reset", is not
  // part of it, while the status stays available through UploadHTTPError.
  base::Error unread = formatUploadStatusError(503, "", base::Error("connection reset"));
  EXPECT_EQ(unread.text(), "upload failed with status 503 (response could not be read)");
  ASSERT_NE(base::As<UploadHTTPError>(unread), nullptr);
  EXPECT_EQ(base::As<UploadHTTPError>(unread)->StatusCode, 503);
  // Timeouts, rate limits and server errors may be tried again. The 4xx statuses in the loop below
  // may not, as the same request would meet the same refusal.
  for (int s : {408, 429, 500, 503, 599})
    EXPECT_TRUE(isRetryableUploadStatus(s)) << s;
  for (int s : {400, 403, 404, 409})
    EXPECT_FALSE(isRetryableUploadStatus(s)) << s;
}

TEST(StorageErrorTest, MediaTypesByExtension) {
  EXPECT_EQ(mediaTypeForPath("/tmp/report.PDF"), "application/pdf");
  EXPECT_EQ(mediaTypeForPath("shots/a.png"), "image/png");
  // Backslashes separate directories too, and the extension is compared without regard to case.
  EXPECT_EQ(mediaTypeForPath("C:\\dir.v2\\Notes.Txt"), "text/plain; charset=utf-8");
  // The only dot belongs to the directory. Searching the whole path for the last dot would take
  // "v2/README" as the extension.
  EXPECT_EQ(mediaTypeForPath("dir.v2/README"), "application/octet-stream");
  EXPECT_EQ(mediaTypeForPath("data.unknownext"), "application/octet-stream");
  // Only the last extension counts, so the answer is that of .gz and not of .tar.
  EXPECT_EQ(mediaTypeForPath("archive.tar.gz"), "application/gzip");
}

}  // namespace
}  // namespace tamso::api
