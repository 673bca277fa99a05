// Severity, request ids, mentions and attachment ids of annotation changes.
#include "annotations/inputs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "api/tovra_annotations.h"

namespace tamso::annotations {
namespace {

TEST(AnnotationSeverity, TrimmedLowerCaseWordsOnly) {
  EXPECT_EQ(resolveAnnotationSeverity(" blocker ", true, false)->value().value, "blocker");
  EXPECT_FALSE(resolveAnnotationSeverity("issue", false, false)->has_value());
  EXPECT_FALSE(resolveAnnotationSeverity("", false, true)->has_value());
  EXPECT_EQ(resolveAnnotationSeverity("", true, true).error().text(),
            "--severity and --clear are mutually exclusive");
  EXPECT_EQ(resolveAnnotationSeverity(" Polish", true, false).error().text(),
            "invalid --severity \" Polish\": use blocker, issue, or polish");
  EXPECT_EQ(resolveAnnotationSeverity("", true, false).error().text(),
            "invalid --severity \"\": use blocker, issue, or polish");
}

TEST(AnnotationRequestID, CanonicalFormOfAnyAcceptedSpelling) {
  const std::string want = "0d000000-0000-4000-8000-00000000000a";
  for (const char* typed :
       {"0D000000-0000-4000-8000-00000000000A", " {0d000000-0000-4000-8000-00000000000a} ",
        "urn:uuid:0d000000-0000-4000-8000-00000000000a", "0d00000000004000800000000000000a"}) {
    base::Result<std::string> id = resolveAnnotationRequestID(typed);
    ASSERT_TRUE(id.ok()) << typed << ": " << id.error().text();
    EXPECT_EQ(*id, want) << typed;
  }
  base::Result<std::string> fresh = resolveAnnotationRequestID("  ");
  ASSERT_TRUE(fresh.ok());
  EXPECT_TRUE(base::IsCanonicalUUID(*fresh));
  EXPECT_EQ(base::UUID::Parse(*fresh)->Version(), 4);
  EXPECT_NE(*fresh, *resolveAnnotationRequestID(""));
  EXPECT_EQ(resolveAnnotationRequestID("abc").error().text(),
            "--client-request-id must be a UUID: invalid UUID length: 3");
  EXPECT_EQ(resolveAnnotationRequestID("0d000000-0000-4000-8000-00000000000g").error().text(),
            "--client-request-id must be a UUID: invalid UUID format");
}

// Members by user id, as the service's search would find them.
annotationMemberLookup Members(std::vector<api::OrganizationMemberSummary> members,
                               std::vector<std::string>* queries = nullptr) {
  return
      [members, queries](std::string_view query,
                         int limit) -> base::Result<std::vector<api::OrganizationMemberSummary>> {
        EXPECT_EQ(limit, 25);
        if (queries) queries->push_back(std::string(query));
        if (query == "broken") return base::Error("lookup failed");
        std::vector<api::OrganizationMemberSummary> out;
        for (const auto& m : members) {
          if (m.user_id.find(query) != std::string::npos) out.push_back(m);
        }
        return out;
      };
}

api::OrganizationMemberSummary Member(std::string id, std::string name) {
  api::OrganizationMemberSummary m;
  m.user_id = std::move(id);
  m.display_name = std::move(name);
  return m;
}

struct MentionCase {
  std::string name;
  std::string body;
  std::vector<std::string> bindings;
  std::string want_body;
  std::vector<std::tuple<int64_t, int64_t, std::string>> want;  // start, end, user
  std::string error;
};

TEST(AnnotationMentions, TokensBecomeNamesWithUTF16Ranges) {
  const annotationMemberLookup lookup =
      Members({Member("u-1", "Ana"), Member("u-22", "Bo"), Member("u-100", "Cy 😀")});
  const std::vector<MentionCase> cases = {
      {"no bindings", "Hi @{a} there", {}, "Hi @{a} there", {}, ""},
      {"accented letter counts one unit",
       "h\xc3\xa9llo @{x}",
       {"x=u-1"},
       "h\xc3\xa9llo @Ana",
       {{6, 10, "u-1"}},
       ""},
      {"emoji before a token counts two",
       "\xf0\x9f\x98\x80 @{x}",
       {"x=u-1"},
       "\xf0\x9f\x98\x80 @Ana",
       {{3, 7, "u-1"}},
       ""},
      {"records in body order",
       "@{a} and @{b}",
       {"b=u-22", "a=u-1"},
       "@Ana and @Bo",
       {{0, 4, "u-1"}, {9, 12, "u-22"}},
       ""},
      {"an emoji in a display name",
       "@{c}!",
       {"c=u-100"},
       "@Cy \xf0\x9f\x98\x80!",
       {{0, 6, "u-100"}},
       ""},
      {"blanks dropped, user id after the first =",
       "@{a}",
       {" a = u-1 "},
       "@Ana",
       {{0, 4, "u-1"}},
       ""},
      {"an invalid byte counts one unit", "\xff@{a}", {"a=u-1"}, "\xff@Ana", {{1, 5, "u-1"}}, ""},
      {"unbound tokens stay literal", "@{z} @{a}", {"a=u-1"}, "@{z} @Ana", {{5, 9, "u-1"}}, ""},
      {"a=b=c binds b=c",
       "@{a}",
       {"a=b=c"},
       "",
       {},
       "mention target \"b=c\" is not a current organization member"},
      {"no =", "@{a}", {"a"}, "", {}, "invalid --mention \"a\"; expected alias=user-id"},
      {"dot in alias",
       "@{a.b}",
       {"a.b=u-1"},
       "",
       {},
       "invalid --mention \"a.b=u-1\"; expected alias=user-id"},
      {"blank user", "@{a}", {"a= "}, "", {}, "invalid --mention \"a= \"; expected alias=user-id"},
      {"duplicate alias", "@{a}", {"a=u-1", "a=u-22"}, "", {}, "duplicate mention alias \"a\""},
      {"member twice",
       "@{a} @{b}",
       {"a=u-1", "b=u-1"},
       "",
       {},
       "member \"u-1\" is bound more than once"},
      {"token twice",
       "@{a} @{a}",
       {"a=u-1"},
       "",
       {},
       "mention alias \"a\" must appear exactly once as @{a}"},
      {"token missing",
       "hello",
       {"a=u-1"},
       "",
       {},
       "mention alias \"a\" must appear exactly once as @{a}"},
      {"only a partial match",
       "@{a}",
       {"a=u-2"},
       "",
       {},
       "mention target \"u-2\" is not a current organization member"},
      {"lookup fails", "@{a}", {"a=broken"}, "", {}, "resolve mention \"a\": lookup failed"},
  };
  for (const MentionCase& c : cases) {
    base::Result<resolvedAnnotationMentions> r =
        resolveAnnotationMentions(c.body, c.bindings, lookup);
    if (!c.error.empty()) {
      ASSERT_FALSE(r.ok()) << c.name;
      EXPECT_EQ(r.error().text(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(r.ok()) << c.name << ": " << r.error().text();
    EXPECT_EQ(r->body, c.want_body) << c.name;
    ASSERT_EQ(r->mentions.size(), c.want.size()) << c.name;
    for (size_t i = 0; i < c.want.size(); ++i) {
      EXPECT_EQ(r->mentions[i].start_utf16, std::get<0>(c.want[i])) << c.name;
      EXPECT_EQ(r->mentions[i].end_utf16, std::get<1>(c.want[i])) << c.name;
      EXPECT_EQ(r->mentions[i].user_id, std::get<2>(c.want[i])) << c.name;
    }
  }
}

TEST(AnnotationMentions, TenAtMostAndEveryBindingCheckedBeforeALookup) {
  std::vector<std::string> bindings;
  std::string body;
  std::vector<api::OrganizationMemberSummary> members;
  for (int i = 0; i < 11; ++i) {
    bindings.push_back("m" + std::to_string(i) + "=u" + std::to_string(i));
    body += "@{m" + std::to_string(i) + "} ";
    members.push_back(Member("u" + std::to_string(i), "M"));
  }
  std::vector<std::string> queries;
  base::Result<resolvedAnnotationMentions> eleven =
      resolveAnnotationMentions(body, bindings, Members(members, &queries));
  EXPECT_EQ(eleven.error().text(), "a comment supports at most ten mentions");
  EXPECT_TRUE(queries.empty());
  bindings.pop_back();
  // u1 matches u1 and u10: only the exact id counts.
  base::Result<resolvedAnnotationMentions> ten =
      resolveAnnotationMentions(body, bindings, Members(members, &queries));
  ASSERT_TRUE(ten.ok()) << ten.error().text();
  EXPECT_EQ(ten->mentions.size(), 10u);
  EXPECT_EQ(queries.size(), 10u);
  queries.clear();
  base::Result<resolvedAnnotationMentions> bad =
      resolveAnnotationMentions("@{a} @{b}", {"a=u1", "b"}, Members(members, &queries));
  EXPECT_FALSE(bad.ok());
  EXPECT_TRUE(queries.empty()) << "a malformed binding fails before any lookup";
}

TEST(AnnotationAttachmentIDs, OrderAndRepeatsKeptFirstFailureWins) {
  base::Result<std::vector<base::UUID>> ids = parseAnnotationAttachmentIDs(
      {" A7000000-0000-4000-8000-000000000001", "a7000000-0000-4000-8000-000000000001",
       "a7000000000040008000000000000002"});
  ASSERT_TRUE(ids.ok());
  ASSERT_EQ(ids->size(), 3u);
  EXPECT_EQ((*ids)[0], (*ids)[1]);
  EXPECT_EQ((*ids)[2].String(), "a7000000-0000-4000-8000-000000000002");
  EXPECT_EQ(
      parseAnnotationAttachmentIDs({"a7000000000040008000000000000002", " x ", "y"}).error().text(),
      "invalid attachment id \" x \": invalid UUID length: 1");
  EXPECT_TRUE(parseAnnotationAttachmentIDs({})->empty());
}

}  // namespace
}  // namespace tamso::annotations
