// The `tag` command family: organisation tags and the tags of one test.
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "api/outcome.h"
#include "api/tags_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/org_binding/org_binding.h"
#include "cmd/resources/org_resources.h"
#include "cmd/run_start/run_shared.h"
#include "platform/term/width.h"
#include "ui/ui.h"
#include "workflowref/workflowref.h"

namespace tamso::cmd {

// A tag as the service lists it. Both fields are copied from the matching list entry, so the name
// carries the stored spelling, not the one typed: with a tag stored as "Smoke", the argument
// "smoke" yields "Smoke" here.
struct resolvedTag {
  std::string id;
  std::string name;
};
// Declared ahead of the anonymous namespace because the handlers inside it call both functions,
// while the definitions follow after it closes. They have external linkage, so a changed signature
// must be changed in both places.
base::Result<resolvedTag> resolveTagNameOrID(cli::Command& cmd, const api::TagsService& client,
                                             std::string_view ref);
std::vector<std::string> parseTagNames(std::string_view text);

namespace {

// One tag of `tag list --json`.
struct tagListItem {
  // runTagList fills this struct by position, so the order of the fields matters. The first four
  // are all strings, and swapping two of them would still compile while putting values under the
  // wrong JSON keys.
  std::string color;
  std::string description;
  std::string id;
  std::string name;
  int64_t test_count = 0;
};
// Only description is marked kOmitEmpty. An empty color and a test_count of 0 carry no such mark.
TAMSO_JSON_RECORD(tagListItem) {
  field("color", &Self::color);
  field("description", &Self::description, kOmitEmpty);
  field("id", &Self::id);
  field("name", &Self::name);
  field("test_count", &Self::test_count);
}

// One tag of a test, in `tag get --json`.
struct testTagItem {
  // Filled by position in runTagGet, as tagListItem is in runTagList, but without a test count.
  // Keep the field order in step with that loop.
  std::string color;
  std::string description;
  std::string id;
  std::string name;
};
TAMSO_JSON_RECORD(testTagItem) {
  field("color", &Self::color);
  field("description", &Self::description, kOmitEmpty);
  field("id", &Self::id);
  field("name", &Self::name);
}

// Wraps the tags together with the resolved test, so a caller who passed a name also learns the
// ID, and the other way round.
struct testTagsOutput {
  std::vector<testTagItem> tags;
  std::string test_id;
  std::string test_name;
};
TAMSO_JSON_RECORD(testTagsOutput) {
  field("tags", &Self::tags);
  field("test_id", &Self::test_id);
  field("test_name", &Self::test_name);
}

// Filled by the flag parser through pointers taken in newTagListCmd. An empty search means no
// filter.
struct tagListOptions {
  bool json = false;
  std::string search;
};

struct tagCreateOptions {
  std::string color;
};

// An empty name or color counts as not given. An empty description can be a real value, so
// runTagUpdate asks the command whether that flag was set.
struct tagUpdateOptions {
  std::string name;
  std::string color;
  std::string description;
};

// Limit in bytes for the DESCRIPTION column of the table. The JSON output carries the full text.
constexpr int kMaxDescription = 50;

// Fetches the whole tag list and filters it here, since the request carries no search text. Both
// output forms then work from the same filtered vector.
base::Status runTagList(cli::Command& cmd, const std::vector<std::string>&,
                        const tagListOptions& opts) {
  // This command has a --json flag of its own, so the choice goes through jsonOutput with that
  // value. runTagGet has no such flag and reads the root one.
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (!json) ui::StartSpinner("Fetching tags...");
  auto listed = families->tags.ListTags(cmd.Context());
  ui::StopSpinner();
  if (!listed.ok()) {
    ui::PrintError("Failed to list tags: {}", listed.error().text());
    return listed.error();
  }
  std::vector<api::CLITagResponse> tags;
  // Both sides are lowered, so the match ignores case and may fall anywhere in the name: --search
  // SMO becomes "smo" and keeps "Smoke" and "ui-smoke".
  const std::string search = base::text::ToLower(opts.search);
  for (api::CLITagResponse& t : listed->tags) {
    if (opts.search.empty() || base::text::ToLower(t.name).find(search) != std::string::npos) {
      // Moves the entry out of the response, so listed->tags must not be read after this loop.
      tags.push_back(std::move(t));
    }
  }

  // Comes before the check for no tags, so a search without matches still gives an encoded empty
  // list instead of the prose and hints below.
  if (json) {
    std::vector<tagListItem> list;
    for (const api::CLITagResponse& t : tags)
      list.push_back({t.color, t.description, t.id, t.name, t.test_count});
    return encodeRecordJSON(list);
  }

  if (tags.empty()) {
    // Quotes the search as typed, not the lowered copy, and keeps "nothing matched" apart from
    // "there are no tags".
    if (!opts.search.empty()) {
      ui::PrintInfo("No tags found matching \"{}\"", opts.search);
    } else {
      ui::PrintInfo("No tags found");
    }
    ui::Println();
    ui::PrintNextSteps({{"Create a tag:", "tamso tag create <name>"}});
    return base::Ok();
  }
  ui::Println();
  ui::PrintInfo("Tags ({})", tags.size());
  ui::Println();
  // MinWidths pairs a column index with a width, so {0, 16} belongs to NAME and {3, 20} to
  // DESCRIPTION. Reordering the headers means renumbering these pairs and reordering the cells in
  // AddRow.
  ui::Table table{.Headers = {"NAME", "COLOR", "TESTS", "DESCRIPTION"},
                  .MinWidths = {{0, 16}, {1, 9}, {2, 6}, {3, 20}}};
  for (const api::CLITagResponse& t : tags) {
    // The limits passed are 50 and 47 bytes: 50 - 3 leaves room for the three bytes of "...", so
    // 47 + 3 fills the limit exactly. A different marker needs a different subtraction. An empty
    // description shows as "-".
    const std::string description =
        t.description.empty()
            ? "-"
            : platform::term::Cut(t.description, kMaxDescription, kMaxDescription - 3, "...",
                                  platform::term::Measure::kBytes);
    // A tag without a color is shown with #6B7280 in the table only. The JSON branch passes the
    // empty string on.
    table.AddRow(
        {t.name, t.color.empty() ? "#6B7280" : t.color, std::to_string(t.test_count), description});
  }
  table.Render();
  ui::PrintNextSteps({{"Create a tag:", "tamso tag create <name>"},
                      {"Tag a test:", "tamso tag set <test> <tag1,tag2>"}});
  return base::Ok();
}

// Sends the name as typed and the color even when it is empty. The success lines print what the
// service returned, which can be a tag that already existed, as the command's help says.
base::Status runTagCreate(cli::Command& cmd, const std::vector<std::string>& args,
                          const tagCreateOptions& opts) {
  const std::string& name = args.at(0);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  ui::StartSpinner("Creating tag...");
  auto created = families->tags.CreateTag(cmd.Context(), {.name = name, .color = opts.color});
  ui::StopSpinner();
  if (!created.ok()) {
    // Some failures leave open whether the service acted. Those get their own error, which points
    // to `tamso tag list` so the user can look before trying again; a plain "Failed to create"
    // would claim too much.
    if (api::OutcomeUnknown(created.error())) {
      return api::MayHaveHappenedError("the tag may have been created", created.error(),
                                       base::ShownCommand::Of("tamso", "tag", "list"));
    }
    ui::PrintError("Failed to create tag: {}", created.error().text());
    return created.error();
  }
  ui::PrintSuccess("Tag created: {}", created->name);
  ui::PrintDim("  ID:    {}", created->id);
  if (!created->color.empty()) ui::PrintDim("  Color: {}", created->color);
  ui::Println();
  // The hint is built from parts: <test> is a placeholder for the reader to replace, while the
  // name goes in as a real argument.
  ui::PrintNextSteps(
      {{"Tag a test:",
        base::ShownCommand::Of("tamso", "tag", "set").Placeholder("<test>").Arg(name)},
       {"List tags:", "tamso tag list"}});
  return base::Ok();
}

// The tag behind "Resolving tag...", its failure reported.
base::Result<resolvedTag> resolveReported(cli::Command& cmd, const api::TagsService& client,
                                          std::string_view ref) {
  // The spinner is stopped before the result is examined, so the error line is not printed while
  // it runs. Callers only pass the error on, since it has already been shown.
  ui::StartSpinner("Resolving tag...");
  auto tag = resolveTagNameOrID(cmd, client, ref);
  ui::StopSpinner();
  if (!tag.ok()) {
    ui::PrintError("{}", tag.error().text());
    return tag.error();
  }
  return std::move(*tag);
}

// Builds a partial update: a request field is set only when the user gave a value for it, and the
// fields left unset mark what is not to change. The tag is resolved first, so an unknown tag is
// reported before a missing flag is.
base::Status runTagUpdate(cli::Command& cmd, const std::vector<std::string>& args,
                          const tagUpdateOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  resolvedTag tag = TAMSO_TRY(resolveReported(cmd, families->tags, args.at(0)));
  api::CLIUpdateTagRequest req;
  if (!opts.name.empty()) req.name = opts.name;
  if (!opts.color.empty()) req.color = opts.color;
  // Tests whether the flag was given, not whether it has text, so --description "" sends an empty
  // description. With --name "" or --color "" the field stays unset.
  if (cmd.Changed("description")) req.description = opts.description;
  // Checks whether the fields are set, not whether they hold text, so a request with just an empty
  // description passes.
  if (!req.name && !req.color && !req.description) {
    ui::PrintError("No updates specified. Use --name, --color, or --description.");
    return base::Error("no updates specified");
  }
  ui::StartSpinner("Updating tag...");
  auto updated = families->tags.UpdateTag(cmd.Context(), tag.id, req);
  ui::StopSpinner();
  if (!updated.ok()) {
    ui::PrintError("Failed to update tag: {}", updated.error().text());
    return updated.error();
  }
  ui::PrintSuccess("Tag updated: {}", updated->name);
  ui::PrintDim("  ID:    {}", updated->id);
  if (!updated->color.empty()) ui::PrintDim("  Color: {}", updated->color);
  return base::Ok();
}

// Resolves the tag before asking, so the prompt shows the stored name and ID of what will be
// deleted. With --force the tag is still resolved, and only the question is skipped.
base::Status runTagDelete(cli::Command& cmd, const std::vector<std::string>& args,
                          const libraryDeleteOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  resolvedTag tag = TAMSO_TRY(resolveReported(cmd, families->tags, args.at(0)));
  if (!opts.force) {
    ui::Println();
    ui::PrintInfo("Delete tag \"{}\"?", tag.name);
    ui::PrintDim("  ID: {}", tag.id);
    ui::PrintDim("  This will remove the tag from all tests.");
    ui::Println();
    auto confirmed = ui::PromptConfirm("Are you sure?", false, kDeleteWithoutAsking);
    // A prompt that fails returns its error and deletes nothing. An answer of no, just below,
    // counts as a normal end and returns Ok.
    if (!confirmed.ok()) return confirmed.error();
    if (!*confirmed) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }
  ui::StartSpinner("Deleting tag...");
  // Deletes by the ID shown in the prompt, not by the typed text, so the name is not looked up a
  // second time after the answer.
  auto deleted = families->tags.DeleteTag(cmd.Context(), tag.id);
  ui::StopSpinner();
  if (!deleted.ok()) {
    ui::PrintError("Failed to delete tag: {}", deleted.error().text());
    return deleted.error();
  }
  ui::PrintSuccess("Tag deleted: {}", tag.name);
  return base::Ok();
}

// The test behind the running spinner; the failure stops it and is reported.
base::Result<resolvedName> resolveTestForTag(cli::Command& cmd, const api::TestsService& client,
                                             std::string_view ref) {
  // On success the spinner is left running, so that it also covers the caller's next request, and
  // the caller must stop it. On failure it has to stop here, because callers use TAMSO_TRY and
  // leave before reaching their own StopSpinner.
  auto test = resolveTestNameOrID(cmd, client, std::string(ref));
  if (!test.ok()) {
    ui::StopSpinner();
    ui::PrintError("{}", test.error().text());
    return test.error();
  }
  return std::move(*test);
}

// Makes two requests in turn, first resolving the test and then reading its tags by ID, under one
// spinner that JSON mode does not start.
base::Status runTagGet(cli::Command& cmd, const std::vector<std::string>& args) {
  const bool json = rootFlags(cmd).json;
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  if (!json) ui::StartSpinner("Fetching tags...");
  resolvedName test = TAMSO_TRY(resolveTestForTag(cmd, families->tests, args.at(0)));
  auto tags = families->tags.GetTestTags(cmd.Context(), test.id);
  ui::StopSpinner();
  if (!tags.ok()) {
    ui::PrintError("Failed to get tags: {}", tags.error().text());
    return tags.error();
  }
  // An untagged test in JSON mode still gives the full object with an empty tags list, because
  // this branch returns before the check for no tags.
  if (json) {
    testTagsOutput out{.test_id = test.id, .test_name = test.name};
    for (const api::CLITagResponse& t : *tags)
      out.tags.push_back({t.color, t.description, t.id, t.name});
    return encodeRecordJSON(out);
  }
  ui::Println();
  if (tags->empty()) {
    ui::PrintInfo("No tags on \"{}\"", test.name);
    ui::Println();
    // Repeats the test as the user typed it, so the suggested command refers to it in the same
    // way.
    ui::PrintNextSteps(
        {{"Add tags:",
          base::ShownCommand::Of("tamso", "tag", "set", args.at(0)).Placeholder("<tag1,tag2>")}});
    return base::Ok();
  }
  ui::PrintInfo("Tags for \"{}\" ({})", test.name, tags->size());
  for (const api::CLITagResponse& t : *tags)
    ui::PrintDim("  {}", t.name);
  ui::Println();
  return base::Ok();
}

// Turns a list without any usable name into an error: "" and " , ," both parse to nothing. For tag
// set this matters most, since an empty list there would ask to replace the test's tags with none.
base::Result<std::vector<std::string>> tagNamesArgument(std::string_view text) {
  std::vector<std::string> names = parseTagNames(text);
  if (names.empty()) {
    ui::PrintError("No tag names provided");
    return base::Error("no tag names provided");
  }
  return names;
}

// The names are checked before the families are fetched or the test is resolved, so a bad list
// fails without a request. The sync call takes the complete new set of tags, unlike bulkChange,
// which sends only a difference.
base::Status runTagSet(cli::Command& cmd, const std::vector<std::string>& args) {
  std::vector<std::string> names = TAMSO_TRY(tagNamesArgument(args.at(1)));
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  ui::StartSpinner("Setting tags...");
  resolvedName test = TAMSO_TRY(resolveTestForTag(cmd, families->tests, args.at(0)));
  auto synced = families->tags.SyncTestTags(cmd.Context(), test.id, {.tag_names = names});
  ui::StopSpinner();
  if (!synced.ok()) {
    ui::PrintError("Failed to set tags: {}", synced.error().text());
    return synced.error();
  }
  ui::PrintSuccess("Tags set on \"{}\"", test.name);
  // Lists the tags from the response, marking those that this call brought into being.
  for (const api::CLITagSyncResult& t : synced->tags) {
    ui::PrintDim("  {}{}", t.name, t.created ? " (created)" : "");
  }
  return base::Ok();
}

// Shared by tag add and tag remove, which differ in the request field filled and in the wording.
// It uses the bulk request with a single test ID.
base::Status bulkChange(cli::Command& cmd, const std::vector<std::string>& args, bool add) {
  std::vector<std::string> names = TAMSO_TRY(tagNamesArgument(args.at(1)));
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  ui::StartSpinner(add ? "Adding tags..." : "Removing tags...");
  resolvedName test = TAMSO_TRY(resolveTestForTag(cmd, families->tests, args.at(0)));
  // The conditional below picks one of the two lists as the target of the assignment, so the other
  // stays as the request type initialises it.
  api::CLIBulkSyncTagsRequest req{.test_ids = std::vector<std::string>{test.id}};
  (add ? req.tags_to_add : req.tags_to_remove) = names;
  auto synced = families->tags.BulkSyncTestTags(cmd.Context(), req);
  ui::StopSpinner();
  if (!synced.ok()) {
    ui::PrintError("Failed to {} tags: {}", add ? "add" : "remove", synced.error().text());
    return synced.error();
  }
  // A call that succeeds as a whole can still report failures for single tests, so synced.ok()
  // alone does not mean the tags changed. The error count decides.
  if (synced->error_count <= 0) {
    ui::PrintSuccess("Tags {} \"{}\": {}", add ? "added to" : "removed from", test.name,
                     fmt::join(names, ", "));
    return base::Ok();
  }
  // Prints the failed results that carry a message. One without a message prints nothing, but the
  // command still ends with the error below.
  for (const api::CLIBulkSyncResult& r : synced->results) {
    if (!r.success && r.error) ui::PrintError("Failed for test {}: {}", r.test_id, *r.error);
  }
  return base::Error("some operations failed");
}

base::Status runTagAdd(cli::Command& cmd, const std::vector<std::string>& args) {
  return bulkChange(cmd, args, true);
}

base::Status runTagRemove(cli::Command& cmd, const std::vector<std::string>& args) {
  return bulkChange(cmd, args, false);
}

// Runs ahead of tag set, add and remove, which change the tags of a test. The handler does not
// start if this returns an error. tag get is registered without it.
base::Status orgBindingPreRun(cli::Command& cmd, const std::vector<std::string>&) {
  return enforceOrgBindingMatch(cmd.Context(), cmd.Name(), rootFlags(cmd).dev);
}

std::unique_ptr<cli::Command> newTagListCmd() {
  // The flags below write through raw pointers into this object, and the handler reads it later,
  // after this function has returned. Shared ownership, handed to withOptions, is what lets it
  // outlast this scope; a local struct would leave the pointers dangling.
  auto opts = std::make_shared<tagListOptions>();
  auto list = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all tags with test counts",
      .long_help = "List all tags of your organization with the number of tests using each.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag list\n"
                   "  tamso tag list --search smoke\n"
                   "  tamso tag list --json",
      .run = withOptions(opts, runTagList),
  });
  list->Flags().Bool("json", false, "Output results as JSON", &opts->json);
  list->Flags().String("search", "", "Filter tags by name", &opts->search);
  return list;
}

// ExactArgs(1) is what allows runTagCreate to read args.at(0) without checking the count.
// Loosening it would let at() throw on a call without a name.
std::unique_ptr<cli::Command> newTagCreateCmd() {
  auto opts = std::make_shared<tagCreateOptions>();
  auto create = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "create <name>",
      .short_help = "Create a new tag",
      .long_help = "Create a new tag. If a tag with the same name exists, it is returned\n"
                   "instead of creating a new one.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag create smoke\n"
                   "  tamso tag create regression --color #22C55E",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTagCreate),
  });
  create->Flags().String("color", "", "Tag color (hex, e.g. #22C55E)", &opts->color);
  return create;
}

std::unique_ptr<cli::Command> newTagUpdateCmd() {
  auto opts = std::make_shared<tagUpdateOptions>();
  auto update = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "update <name|id>",
      .short_help = "Update a tag's properties",
      .long_help = "Update the name, color or description of a tag.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag update smoke --name smoke-tests\n"
                   "  tamso tag update smoke --color #EF4444\n"
                   "  tamso tag update smoke --description \"Fast checks\"",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTagUpdate),
  });
  // All three flags default to "", so the stored text alone cannot tell an absent flag from an
  // empty one.
  update->Flags().String("name", "", "New tag name", &opts->name);
  update->Flags().String("color", "", "New tag color (hex)", &opts->color);
  // The flag name must match the string that runTagUpdate passes to Changed.
  update->Flags().String("description", "", "New tag description", &opts->description);
  return update;
}

std::unique_ptr<cli::Command> newTagDeleteCmd() {
  auto opts = std::make_shared<libraryDeleteOptions>();
  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete a tag",
      .long_help = "Delete a tag. The tag is removed from all tests that use it.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag delete smoke\n"
                   "  tamso tag delete smoke --force",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runTagDelete),
  });
  // The force option that runTagDelete reads lives in a struct shared with other commands, so its
  // flags are bound by a helper and not here.
  addLibraryDeleteFlags(*del, *opts);
  return del;
}

}  // namespace

// Lists all tags and searches them here. A reference shaped like a UUID is first compared with the
// IDs, character for character; if none fits, it is still tried as a name, so a tag whose name
// looks like a UUID can be found. Names match without regard to case, and the first match in list
// order wins.
base::Result<resolvedTag> resolveTagNameOrID(cli::Command& cmd, const api::TagsService& client,
                                             std::string_view ref) {
  auto listed = client.ListTags(cmd.Context());
  if (!listed.ok()) return base::Error::Wrap("failed to list tags", listed.error());
  if (workflowref::IsUUID(ref)) {
    for (const api::CLITagResponse& t : listed->tags) {
      if (t.id == ref) return resolvedTag{t.id, t.name};
    }
  }
  for (const api::CLITagResponse& t : listed->tags) {
    if (base::text::EqualFold(t.name, ref)) return resolvedTag{t.id, t.name};
  }
  return base::Error(fmt::format("tag \"{}\" not found", ref));
}

// Splits at commas, trims each piece and drops the empty ones. "a, b,," gives the pieces "a", "
// b", "" and "", and so the result {"a", "b"}. Order, letter case and duplicates are kept. The
// names are copies and do not depend on the lifetime of the text.
std::vector<std::string> parseTagNames(std::string_view text) {
  std::vector<std::string> names;
  size_t start = 0;
  // start may equal the size, where substr gives an empty view; beyond the size it would throw.
  // The last piece sets comma to the size, so start becomes size + 1 and the loop ends. Empty text
  // takes one pass and adds nothing.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) comma = text.size();
    std::string_view piece = base::text::TrimSpace(text.substr(start, comma - start));
    if (!piece.empty()) names.emplace_back(piece);
    start = comma + 1;
  }
  return names;
}

// Builds the parent command, which has no handler of its own, and attaches the subcommands. The
// four with options come from their own functions; the rest take just arguments and are built in
// place. The command list in the help is plain text and must be kept in step by hand.
std::unique_ptr<cli::Command> newTagCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "tag",
      .short_help = "Manage test tags",
      .long_help = "Manage organization tags and the tags of tests.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  list    List all tags with test counts\n"
                   "  create  Create a new tag\n"
                   "  update  Update a tag's properties\n"
                   "  delete  Delete a tag\n"
                   "  get     Show tags for a specific test\n"
                   "  set     Replace all tags on a test\n"
                   "  add     Add tags to a test (keep existing)\n"
                   "  remove  Remove tags from a test\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag list --search smoke\n"
                   "  tamso tag create regression --color #22C55E\n"
                   "  tamso tag get login-flow\n"
                   "  tamso tag set login-flow smoke,regression\n"
                   "  tamso tag add login-flow critical\n"
                   "  tamso tag remove login-flow regression",
  });

  cmd->AddCommand(newTagListCmd());

  cmd->AddCommand(newTagCreateCmd());

  cmd->AddCommand(newTagUpdateCmd());

  cmd->AddCommand(newTagDeleteCmd());

  // Has no flags of its own; runTagGet takes JSON mode from the root flags.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "get <test-name|id>",
      .short_help = "Show tags for a specific test",
      .long_help = "Show the tags of one test.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag get login-flow\n"
                   "  tamso tag get <test-uuid>",
      .args = cli::ExactArgs(1),
      .run = runTagGet,
  }));
  // The tag list must arrive as one argument. An unquoted `login-flow smoke, nightly` makes three
  // and fails ExactArgs(2), while "smoke, nightly" in quotes works because parseTagNames trims the
  // pieces.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "set <test-name|id> <tag1,tag2,...>",
      .short_help = "Replace all tags on a test",
      .long_help = "Replace all tags on a test with the comma-separated list. Tags that do\n"
                   "not exist yet are created.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag set login-flow smoke,regression\n"
                   "  tamso tag set <test-uuid> critical",
      .args = cli::ExactArgs(2),
      .pre_run = orgBindingPreRun,
      .run = runTagSet,
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "add <test-name|id> <tag1,tag2,...>",
      .short_help = "Add tags to a test (keep existing)",
      .long_help = "Add tags to a test without removing its existing tags. Tags that do not\n"
                   "exist yet are created.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag add login-flow critical\n"
                   "  tamso tag add login-flow smoke,nightly",
      .args = cli::ExactArgs(2),
      .pre_run = orgBindingPreRun,
      .run = runTagAdd,
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "remove <test-name|id> <tag1,tag2,...>",
      .short_help = "Remove tags from a test",
      .long_help = "Remove tags from a test.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso tag remove login-flow regression\n"
                   "  tamso tag remove login-flow smoke,nightly",
      .args = cli::ExactArgs(2),
      .pre_run = orgBindingPreRun,
      .run = runTagRemove,
  }));
  return cmd;
}

}  // namespace tamso::cmd
