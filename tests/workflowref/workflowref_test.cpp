/*
 * Tests how a typed workflow name or UUID is turned into one workflow, using an in-memory client.
 * FakeClient answers from its own stores or with a scripted error and logs each call, so the tests
 * can check the requests as well as the result. Resolve takes one input: a UUID is fetched by ID,
 * and the catalogue is searched by exact name if that finds nothing. ResolveExactNamesBestEffort
 * serves many names from one bounded listing and reports problems per name, failing as a whole for
 * bad input or a catalogue that cannot be loaded.
 */
#include "workflowref/workflowref.h"

#include <gtest/gtest.h>

namespace tamso::workflowref {
namespace {

constexpr char kID[] = "123e4567-e89b-12d3-a456-426614174000";

// A catalogue with scripted failures; records the calls it got.
class FakeClient : public Client, public BoundedCatalogClient {
 public:
  // Independent of by_id: a record put in one is not visible through the other, which lets a test
  // make the fetch miss while the name search hits.
  std::vector<WorkflowRecord> catalog;
  std::map<std::string, WorkflowRecord> by_id;
  std::optional<base::Error> get_error;
  std::optional<base::Error> list_error;
  // Affects the bounded listing alone and is checked before list_error, so it wins when both are
  // set.
  bool limit_error = false;
  // Mutable because the client methods that append to it are const.
  mutable std::vector<std::string> calls;

  base::Result<std::optional<WorkflowRecord>> GetWorkflow(const base::Context&,
                                                          std::string_view id) const override {
    calls.push_back("get " + std::string(id));
    if (get_error) return *get_error;
    auto it = by_id.find(std::string(id));
    // An unknown ID is a success holding no record, not an error. Resolve treats the two
    // differently: no record leads on to the name search, an error ends the lookup.
    if (it == by_id.end()) return std::optional<WorkflowRecord>();
    return std::optional<WorkflowRecord>(it->second);
  }
  base::Result<std::vector<WorkflowRecord>> ListAllWorkflows(const base::Context&,
                                                             int page_size) const override {
    calls.push_back("list " + std::to_string(page_size));
    if (list_error) return *list_error;
    return catalog;
  }
  base::Result<std::vector<WorkflowRecord>> ListWorkflowsBounded(const base::Context&,
                                                                 int page_size,
                                                                 int maximum) const override {
    calls.push_back("bounded " + std::to_string(page_size) + " " + std::to_string(maximum));
    if (limit_error) return base::Error("catalog holds more than 5000 workflows");
    if (list_error) return *list_error;
    return catalog;
  }
  bool IsCatalogLimitError(const base::Error& err) const override {
    // Goes by the wording alone, so a scripted list_error containing "more than" would also count
    // as a limit error.
    return err.text().find("more than") != std::string::npos;
  }
};

// Success gives an empty string, so comparing with a non-empty message also fails when the call
// unexpectedly succeeds.
std::string errorOf(const base::Result<Resolution>& r) {
  return r.ok() ? "" : r.error().text();
}

TEST(IsUUID, OnlyTheHyphenatedForm) {
  EXPECT_TRUE(IsUUID(kID));
  EXPECT_TRUE(IsUUID("  123E4567-E89B-12D3-A456-426614174000 "));
  EXPECT_FALSE(IsUUID("{123e4567-e89b-12d3-a456-426614174000}"));
  EXPECT_FALSE(IsUUID("urn:uuid:123e4567-e89b-12d3-a456-426614174000"));
  EXPECT_FALSE(IsUUID("123e4567e89b12d3a456426614174000"));
  EXPECT_FALSE(IsUUID("123e4567-e89b-12d3-a456-42661417400g"));
  // The final "g" is not a hex digit, so this is no UUID, yet it has the shape of one. Resolve
  // words its not-found message differently for such input.
  EXPECT_TRUE(looksUUIDLike("123e4567-e89b-12d3-a456-42661417400g"));
  EXPECT_FALSE(looksUUIDLike("smoke"));
}

TEST(Resolve, EmptyAndNoClient) {
  FakeClient c;
  EXPECT_EQ(errorOf(Resolve(base::Background(), &c, "  ")), "workflow name or UUID is required");
  EXPECT_EQ(errorOf(Resolve(base::Background(), nullptr, "x")),
            "workflow resolver requires an API client");
}

TEST(Resolve, UUIDIsFetchedInCanonicalForm) {
  FakeClient c;
  // The key is lower case while the input below is upper case and padded, so the lookup hits only
  // if Resolve trims and lower-cases before fetching. Input keeps the typed case, without the
  // blanks.
  c.by_id[kID] = {"server-id", "Smoke"};
  auto r = Resolve(base::Background(), &c, "  123E4567-E89B-12D3-A456-426614174000 ");
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->ID, "server-id");
  EXPECT_EQ(r->Name, "Smoke");
  EXPECT_EQ(r->Input, "123E4567-E89B-12D3-A456-426614174000");
  EXPECT_TRUE(r->InputWasUUID);
  EXPECT_EQ(c.calls, (std::vector<std::string>{std::string("get ") + kID}));

  // A blank ID in the fetched record is replaced by the UUID that was asked for.
  c.by_id[kID] = {"  ", "Smoke"};
  EXPECT_EQ(Resolve(base::Background(), &c, kID)->ID, kID);
}

TEST(Resolve, UnknownUUIDFallsBackToTheName) {
  FakeClient c;
  // Here the UUID text is the workflow's name. by_id is empty, so the fetch finds nothing and the
  // exact name search supplies "wf-1".
  c.catalog = {{"wf-1", kID}};
  auto r = Resolve(base::Background(), &c, kID);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(r->ID, "wf-1");
  EXPECT_TRUE(r->InputWasUUID);
  c.catalog.clear();
  EXPECT_EQ(errorOf(Resolve(base::Background(), &c, kID)),
            std::string("\"") + kID +
                "\" is a valid UUID, but no workflow with that ID or exact name was found");
}

TEST(Resolve, FailedFetchStops) {
  FakeClient c;
  c.get_error = base::Error("HTTP 500: Internal Server Error");
  EXPECT_EQ(errorOf(Resolve(base::Background(), &c, kID)),
            std::string("workflow UUID \"") + kID +
                "\" could not be resolved: HTTP 500: Internal Server Error");
  // The single call is the fetch. Searching by name after an error could pick another workflow
  // that merely has this UUID as its name.
  EXPECT_EQ(c.calls.size(), 1u);
}

TEST(Resolve, ExactNames) {
  FakeClient c;
  // The input is trimmed but catalogue names are compared as they stand: "smoke" differs in case
  // and "Smoke " in its trailing space, leaving b-2 as the one match.
  c.catalog = {
      {"b-2", "Smoke"}, {"x-1", "smoke"}, {"c-3", "Smoke "}, {"a-1", "Dup"}, {"0-9", "Dup"}};
  auto r = Resolve(base::Background(), &c, " Smoke ");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->ID, "b-2");
  EXPECT_FALSE(r->InputWasUUID);
  EXPECT_EQ(c.calls, (std::vector<std::string>{"list 200"}));
  // The IDs are sorted, not in catalogue order: a-1 is listed before 0-9 above, but 0-9 comes
  // first in the message.
  EXPECT_EQ(errorOf(Resolve(base::Background(), &c, "Dup")),
            "multiple workflows named \"Dup\" found -- use UUID to disambiguate:\n  0-9\n  a-1");
  EXPECT_EQ(errorOf(Resolve(base::Background(), &c, "SMOKE")),
            "workflow \"SMOKE\" not found\n\nHint: Run 'tamso workflow list' to see all "
            "available workflows.");
  EXPECT_EQ(errorOf(Resolve(base::Background(), &c, "123e4567-e89b-12d3-a456-42661417400g")),
            "\"123e4567-e89b-12d3-a456-42661417400g\" is not a valid UUID and no workflow with "
            "that exact name was found");
  c.list_error = base::Error("boom");
  auto failed = Resolve(base::Background(), &c, "Smoke");
  EXPECT_EQ(errorOf(failed), "failed to search for workflow \"Smoke\": boom");
  EXPECT_TRUE(base::Is(failed.error(), *c.list_error));
}

TEST(ResolveExactNamesBestEffort, Batch) {
  FakeClient c;
  // Unlike in Resolve, a catalogue name matches here despite blanks around it: "Smoke " answers to
  // "Smoke", and the record's Name keeps the blank. The ID is trimmed and lower-cased, which makes
  // it equal to kID.
  c.catalog = {{"  123E4567-E89B-12D3-A456-426614174000", "Smoke "},
               {"22222222-2222-2222-2222-222222222222", "Dup"},
               {"11111111-1111-1111-1111-111111111111", "Dup"},
               {"not-a-uuid", "Bad"},
               {"33333333-3333-3333-3333-333333333333", "Bad"}};
  auto r = ResolveExactNamesBestEffort(base::Background(), &c,
                                       {"Smoke", " Smoke ", "Dup", "Bad", "Missing"});
  ASSERT_TRUE(r.ok()) << r.error().text();
  // One listing serves all the names, with pages of 200 and a ceiling of 5000.
  EXPECT_EQ(c.calls, (std::vector<std::string>{"bounded 200 5000"}));
  ASSERT_EQ(r->resolved.count("Smoke"), 1u);
  EXPECT_EQ(r->resolved.at("Smoke").ID, kID);
  EXPECT_EQ(r->resolved.at("Smoke").Name, "Smoke ");
  // Five requested names give four outcomes, because "Smoke" and " Smoke " share the trimmed key:
  // one is resolved and three are issues.
  ASSERT_EQ(r->issues.size(), 3u);
  EXPECT_EQ(r->issues.at("Dup").Kind, ExactNameResolutionErrorKind::Ambiguous);
  EXPECT_EQ(r->issues.at("Dup").Text(),
            "multiple workflows named \"Dup\" found -- use UUID to disambiguate:\n"
            "  11111111-1111-1111-1111-111111111111\n  22222222-2222-2222-2222-222222222222");
  // Two workflows are called "Bad", but the malformed ID of one takes precedence over reporting
  // the name as ambiguous.
  EXPECT_EQ(r->issues.at("Bad").Kind, ExactNameResolutionErrorKind::InvalidWorkflowID);
  EXPECT_EQ(r->issues.at("Bad").Text(),
            "workflow \"Bad\" has an invalid server ID; contact Tamso support");
  EXPECT_EQ(KindName(r->issues.at("Missing").Kind), "not_found");
}

TEST(ResolveExactNamesBestEffort, BatchWideFailures) {
  FakeClient c;
  // Reads the error without checking for success, so pass it failed results only. "none" means the
  // error carries no ExactNameResolutionError.
  auto kindOf = [](const base::Result<ExactNameResolutions>& r) {
    const auto* e = base::As<ExactNameResolutionError>(r.error());
    return e ? std::string(KindName(e->Kind)) : "none";
  };
  // One blank name fails the whole batch, "Smoke" included, instead of becoming an issue for that
  // name.
  auto blank = ResolveExactNamesBestEffort(base::Background(), &c, {"Smoke", "  "});
  ASSERT_FALSE(blank.ok());
  EXPECT_EQ(blank.error().text(), "workflow names must not be blank");
  EXPECT_EQ(kindOf(blank), "invalid_input");
  EXPECT_EQ(kindOf(ResolveExactNamesBestEffort(base::Background(), nullptr, {"x"})),
            "invalid_input");

  auto empty = ResolveExactNamesBestEffort(base::Background(), &c, {});
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(empty->resolved.empty() && empty->issues.empty());
  // Covers the blank batch as well as the empty one: neither reached the client. The check has to
  // stay ahead of the cases below, which do log calls.
  EXPECT_TRUE(c.calls.empty());

  c.limit_error = true;
  auto limit = ResolveExactNamesBestEffort(base::Background(), &c, {"x"});
  EXPECT_EQ(kindOf(limit), "catalog_limit_exceeded");
  EXPECT_EQ(limit.error().text().rfind("failed to load the complete workflow catalog: ", 0), 0u);
  // Must be cleared first, or the fake would return the limit error again and never get to
  // list_error.
  c.limit_error = false;
  c.list_error = base::Error("offline");
  auto down = ResolveExactNamesBestEffort(base::Background(), &c, {"x"});
  EXPECT_EQ(kindOf(down), "catalog_unavailable");
  EXPECT_EQ(down.error().text(), "failed to load the complete workflow catalog: offline");
  // The added prefix must not hide the cause: base::Is still finds the client's own error beneath
  // it.
  EXPECT_TRUE(base::Is(down.error(), *c.list_error));
}

}  // namespace
}  // namespace tamso::workflowref
