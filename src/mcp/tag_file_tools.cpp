/*
 * Answers the tools for tags and organisation files: a handler checks its input, calls the service
 * families and copies the reply into an output record. Failures usually become the record's error
 * text through tagFileFailure; the three test-tag handlers can also return an error value, which
 * comes from tagTestID. Uploads and content replacements share protectedUploadPathReason, which
 * has to run before the file is sent. Downloads treat a file the caller named differently from a
 * name the service chose. tagFileToolBindings ties the handlers to the tool names.
 */
#include "mcp/tag_file_tools.h"

#include <filesystem>
#include <system_error>
#include <utility>

#include "api/families.h"
#include "api/library.h"
#include "api/library_service.h"
#include "api/listing_walks.h"
#include "api/org_file_rules.h"
#include "api/outcome.h"
#include "api/records.h"
#include "api/tags_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "api/transfers_service.h"
#include "auth/manager.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "mcp/tool_page.h"
#include "platform/fs/fs.h"
#include "util/file_paths.h"

namespace tamso::mcp {

namespace stdfs = std::filesystem;

TAMSO_JSON_RECORD_FIELDS(TagInfo) {
  field("id", &Self::id);
  field("name", &Self::name);
  field("color", &Self::color, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  // Written without the omit flag, so a count of 0 still appears in the answer.
  field("test_count", &Self::test_count);
}

TAMSO_JSON_RECORD_FIELDS(ListTagsInput) {
  field("name_filter", &Self::name_filter, kOmitEmpty, "Optional filter to search tags by name");
}

TAMSO_JSON_RECORD_FIELDS(ListTagsOutput) {
  field("tags", &Self::tags);
  field("total", &Self::total);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(CreateTagInput) {
  field("name", &Self::name, "Tag name");
  field("color", &Self::color, kOmitEmpty, "Tag color as hex string (e.g. #22C55E)");
}

TAMSO_JSON_RECORD_FIELDS(CreateTagOutput) {
  field("success", &Self::success);
  field("tag_id", &Self::tag_id, kOmitEmpty);
  field("name", &Self::name, kOmitEmpty);
  field("color", &Self::color, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteTagInput) {
  field("tag_name_or_id", &Self::tag_name_or_id, "Tag name or UUID to delete");
}

TAMSO_JSON_RECORD_FIELDS(DeleteTagOutput) {
  field("success", &Self::success);
  field("message", &Self::message, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GetTestTagsInput) {
  field("test_name_or_id", &Self::test_name_or_id, "Test name (from config) or UUID");
}

TAMSO_JSON_RECORD_FIELDS(GetTestTagsOutput) {
  field("success", &Self::success);
  field("test_id", &Self::test_id, kOmitEmpty);
  field("test_name", &Self::test_name, kOmitEmpty);
  field("tags", &Self::tags, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(SetTestTagsInput) {
  field("test_name_or_id", &Self::test_name_or_id, "Test name (from config) or UUID");
  // Unlike tags_to_add and tags_to_remove below, this list is the whole new set, and
  // handleSetTestTags refuses an empty one.
  field("tag_names", &Self::tag_names, "Tag names to set on the test (replaces all existing tags)");
}

TAMSO_JSON_RECORD_FIELDS(SetTestTagsOutput) {
  field("success", &Self::success);
  field("test_id", &Self::test_id, kOmitEmpty);
  field("tags", &Self::tags, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(AddRemoveTestTagsInput) {
  field("test_name_or_id", &Self::test_name_or_id, "Test name (from config) or UUID");
  field("tags_to_add", &Self::tags_to_add, kOmitEmpty, "Tag names to add to the test");
  field("tags_to_remove", &Self::tags_to_remove, kOmitEmpty, "Tag names to remove from the test");
}

TAMSO_JSON_RECORD_FIELDS(AddRemoveTestTagsOutput) {
  field("success", &Self::success);
  field("test_id", &Self::test_id, kOmitEmpty);
  field("message", &Self::message, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(MCPFileInfo) {
  field("id", &Self::id);
  field("filename", &Self::filename);
  field("file_size", &Self::file_size);
  field("content_type", &Self::content_type, kOmitEmpty);
  field("description", &Self::description, kOmitEmpty);
  field("created_at", &Self::created_at);
}

TAMSO_JSON_RECORD_FIELDS(ListFilesInput) {
  field("limit", &Self::limit, kOmitEmpty, "Max results (1-1000, default 100)");
  field("offset", &Self::offset, kOmitEmpty, "Pagination offset (default 0)");
}

TAMSO_JSON_RECORD_FIELDS(ListFilesOutput) {
  field("files", &Self::files);
  // The figure the service reports, which can differ from the number of files in this answer.
  field("count", &Self::count);
  field("next_offset", &Self::next_offset, kOmitEmpty,
        "The offset of the next page when more files follow");
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(UploadFileInput) {
  field("file_path", &Self::file_path, "Absolute path to the local file to upload");
  field("display_name", &Self::display_name, kOmitEmpty, "Display name (defaults to filename)");
  field("description", &Self::description, kOmitEmpty, "Optional file description");
}

TAMSO_JSON_RECORD_FIELDS(UploadFileOutput) {
  field("success", &Self::success);
  field("file_id", &Self::file_id, kOmitEmpty);
  field("filename", &Self::filename, kOmitEmpty);
  field("file_size", &Self::file_size, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DownloadFileInput) {
  field("file_id", &Self::file_id, "File ID to download");
  field("dest_path", &Self::dest_path, kOmitEmpty,
        "Local path to save the file (defaults to current directory + original filename)");
}

TAMSO_JSON_RECORD_FIELDS(DownloadFileOutput) {
  field("success", &Self::success);
  field("file_path", &Self::file_path, kOmitEmpty);
  field("filename", &Self::filename, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(GetFileDownloadURLInput) {
  field("file_id", &Self::file_id, "File ID");
}

TAMSO_JSON_RECORD_FIELDS(GetFileDownloadURLOutput) {
  field("success", &Self::success);
  field("url", &Self::url, kOmitEmpty);
  field("filename", &Self::filename, kOmitEmpty);
  field("expires_in", &Self::expires_in, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(EditFileInput) {
  field("file_id", &Self::file_id, "File ID to edit");
  field("filename", &Self::filename, kOmitEmpty, "New filename");
  // Optional rather than omitted when empty, because an absent description and an empty one mean
  // different things: the first leaves it out of the request, the second clears it.
  field("description", &Self::description, kOptional, "New description (empty string clears it)");
  field("file_path", &Self::file_path, kOmitEmpty,
        "Path to replacement file (replaces content, preserves ID)");
}

TAMSO_JSON_RECORD_FIELDS(EditFileOutput) {
  field("success", &Self::success);
  field("file_id", &Self::file_id, kOmitEmpty);
  field("filename", &Self::filename, kOmitEmpty);
  field("file_size", &Self::file_size, kOmitEmpty);
  field("error", &Self::error, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(DeleteFileInput) {
  field("file_id", &Self::file_id, "File ID to delete");
}

TAMSO_JSON_RECORD_FIELDS(DeleteFileOutput) {
  field("success", &Self::success);
  field("error", &Self::error, kOmitEmpty);
}

namespace {

// The most files one answer of list_files holds.
constexpr int kFilesPage = 1000;

// Out can be an output record that has an error text; its other fields keep their defaults, so a
// handler that has more to tell about a failure sets it afterwards.
template <class Out>
Out tagFileFailure(std::string text) {
  Out out;
  out.error = std::move(text);
  return out;
}

TagInfo tagInfoOf(const api::CLITagResponse& tag) {
  return {.id = tag.id,
          .name = tag.name,
          .color = tag.color,
          .description = tag.description,
          .test_count = tag.test_count};
}

// The test id of a test-tag tool's reference: the local alias's remote id,
// a 36-character value as it is, else the first of the organisation's first
// 100 tests with exactly that name, else the reference itself. A failure is
// either the record's error text (`text`) or an error value to return.
struct tagTestLookup {
  // Meaningful when neither text nor returned is set; callers test returned, then text, before
  // they use it.
  std::string id;
  std::optional<std::string> text;
  std::optional<base::Error> returned;
};

// Turns the reference of a test-tag tool into the id the service calls need. A local alias comes
// first, so it wins over a test of the same name in the organisation. For example, "login" with a
// configured remote id of 36 characters gives that id without a call to the service.
tagTestLookup tagTestID(Server& server, const base::Context& ctx, const std::string& ref) {
  auto remote = server.localTestRemoteID(ref);
  if (!remote.ok()) {
    // A project that cannot be used is returned as an error value, so that its setup status is not
    // reduced to text. Other failures to read the alias become the record's error text.
    if (auto setup = server.compositeProjectSetupError(remote.error())) {
      return {.returned = std::move(setup)};
    }
    return {.text = remote.error().text()};
  }
  std::string id = remote->empty() ? ref : *remote;
  // A UUID in text form has 36 characters: 32 digits and 4 hyphens. Just the length is looked at.
  // A remote id of another length goes on to the listing, which is compared with ref, and is still
  // the result when no name matches.
  if (id.size() == 36) return {.id = std::move(id)};
  auto listed = api::Whole(api::WalkOrgTests(server.services().tests, ctx, 200));
  if (!listed.ok()) {
    return {.returned = base::Error::Wrap("look up test " + base::Quote(ref), listed.error())};
  }
  for (const api::SimpleTest& test : *listed) {
    // The comparison is exact, with case, unlike the name match in handleDeleteTag. Of several
    // tests with one name, the first listed is taken.
    if (test.name == ref) return {.id = test.id};
  }
  // No match is not an error here: the value goes to the service as it is, and the answer of the
  // following call decides.
  return {.id = std::move(id)};
}

// Components of a path made absolute and cleaned, without resolving links.
std::vector<std::string> uploadPathParts(const stdfs::path& path) {
  std::vector<std::string> parts;
  for (const stdfs::path& part : path) {
    // The root is dropped, so /home/u/x becomes home, u, x.
    if (part != "/") parts.push_back(part.string());
  }
  return parts;
}

// Compares whole components, not characters: /home/u/conf-old is not under /home/u/conf, which a
// text prefix would say it is. A path counts as under itself.
bool uploadPathUnder(const std::vector<std::string>& path, const std::vector<std::string>& dir) {
  // A directory with no components would be a prefix of whatever path is given, so it matches
  // nothing instead.
  if (dir.empty() || dir.size() > path.size()) return false;
  for (size_t i = 0; i < dir.size(); ++i) {
    if (path[i] != dir[i]) return false;
  }
  return true;
}

// The path as written (absolute, cleaned) and with its links resolved.
std::vector<std::vector<std::string>> uploadPathForms(const std::string& path) {
  std::vector<std::vector<std::string>> forms;
  std::error_code ec;
  stdfs::path absolute = stdfs::absolute(path, ec);
  // When the path cannot be made absolute, it is compared as it was written.
  if (ec) absolute = path;
  // Normalising works on the text alone and takes "link/.." away without looking where the link
  // leads. The result can therefore differ from the resolved path below, which is why both forms
  // are kept.
  forms.push_back(uploadPathParts(absolute.lexically_normal()));
  // The weak variant also accepts a path whose last parts do not exist. If resolving fails, the
  // written form stands alone.
  stdfs::path resolved = stdfs::weakly_canonical(absolute, ec);
  if (!ec) forms.push_back(uploadPathParts(resolved));
  return forms;
}

// The folder of the user's credentials; empty when it cannot be known.
std::string credentialFolder() {
  // Callers pass the result straight to protectedUploadPathReason, which takes an empty text for
  // "no such folder to compare".
  auto manager = auth::NewManager();
  return manager.ok() ? manager->configDir() : std::string();
}

}  // namespace

// Gives the reason to refuse a path, or nothing when it may be sent. Both forms of the path are
// held against both forms of the credential folder, so a link on either side does not change the
// answer. For example, /tmp/a that links to /w/.tamso/config.yaml has the written parts tmp, a,
// which pass, and the resolved parts w, .tamso, config.yaml, which are refused.
std::optional<std::string> protectedUploadPathReason(const std::string& path,
                                                     const std::string& credential_dir) {
  std::vector<std::vector<std::string>> dirs;
  // With an empty folder dirs stays empty, and just the .tamso rule below applies.
  if (!credential_dir.empty()) dirs = uploadPathForms(credential_dir);
  for (const std::vector<std::string>& form : uploadPathForms(path)) {
    for (const std::string& part : form) {
      // The whole component must match, at whatever depth: notes.tamso is not refused for its
      // name.
      if (part == ".tamso") {
        return "refusing to upload " + base::Quote(path) +
               ": files inside a .tamso folder hold project or credential data";
      }
    }
    for (const std::vector<std::string>& dir : dirs) {
      if (uploadPathUnder(form, dir)) {
        return "refusing to upload " + base::Quote(path) + ": it is inside the credential folder";
      }
    }
  }
  return std::nullopt;
}

ListTagsOutput handleListTags(Server& server, const base::Context& ctx, const ListTagsInput& in) {
  ListTagsOutput out;
  auto listed = server.services().tags.ListTags(ctx);
  if (!listed.ok()) {
    out.error = "failed to list tags: " + listed.error().text();
    return out;
  }
  // The service is asked for its tags without the filter, and the match is made here on
  // lower-cased text: "SMO" finds "Smoke". An empty filter keeps the whole list.
  const std::string filter = base::text::ToLower(in.name_filter);
  for (const api::CLITagResponse& tag : listed->tags) {
    if (!filter.empty() && base::text::ToLower(tag.name).find(filter) == std::string::npos) {
      continue;
    }
    out.tags.push_back(tagInfoOf(tag));
  }
  // Counts the tags left after filtering, not those the service sent.
  out.total = static_cast<int64_t>(out.tags.size());
  return out;
}

CreateTagOutput handleCreateTag(Server& server, const base::Context& ctx,
                                const CreateTagInput& in) {
  using Out = CreateTagOutput;
  if (in.name.empty()) return tagFileFailure<Out>("name is required");
  api::CLICreateTagRequest req;
  req.name = in.name;
  req.color = in.color;
  auto created = server.services().tags.CreateTag(ctx, req);
  if (!created.ok()) {
    // With an unknown outcome the service may have done the work although the answer was lost.
    // Calling this a plain failure would invite a second attempt and perhaps a second tag, so the
    // text sends the caller to list_tags first.
    if (api::OutcomeUnknown(created.error())) {
      return tagFileFailure<Out>("the tag may have been created: " + created.error().text() +
                                 "\nCall list_tags to see whether it was before creating it again");
    }
    return tagFileFailure<Out>("failed to create tag: " + created.error().text());
  }
  // The values come from the reply, so they show what the service stored even where it differs
  // from the input.
  return Out{
      .success = true, .tag_id = created->id, .name = created->name, .color = created->color};
}

// Looks the reference up in the tag list and deletes by the id found there. Both calls use the
// families passed in, so the id and the deletion go through the same set of services.
DeleteTagOutput handleDeleteTag(Server& server, const api::Families& families,
                                const base::Context& ctx, const DeleteTagInput& in) {
  using Out = DeleteTagOutput;
  const std::string& ref = in.tag_name_or_id;
  if (ref.empty()) return tagFileFailure<Out>("tag_name_or_id is required");
  auto listed = families.tags.ListTags(ctx);
  if (!listed.ok()) return tagFileFailure<Out>("failed to list tags: " + listed.error().text());
  // Points into listed, which must stay alive and unchanged until the deletion is done.
  const api::CLITagResponse* found = nullptr;
  for (const api::CLITagResponse& tag : listed->tags) {
    // An id must match exactly, a name without regard to case: "smoke" finds "Smoke". The first
    // tag in list order that fits in either way is taken.
    if (tag.id == ref || base::text::EqualFold(tag.name, ref)) {
      found = &tag;
      break;
    }
  }
  if (!found) return tagFileFailure<Out>("tag '" + ref + "' not found");
  if (auto s = families.tags.DeleteTag(ctx, found->id); !s.ok()) {
    return tagFileFailure<Out>("failed to delete tag: " + s.error().text());
  }
  return Out{.success = true, .message = "Tag deleted successfully"};
}

protocol::TypedAnswer<GetTestTagsOutput> handleGetTestTags(Server& server, const base::Context& ctx,
                                                           const GetTestTagsInput& in) {
  using Out = GetTestTagsOutput;
  if (in.test_name_or_id.empty()) {
    return {.output = tagFileFailure<Out>("test_name_or_id is required")};
  }
  tagTestLookup test = tagTestID(server, ctx, in.test_name_or_id);
  // The order matters: a returned error leaves the record at its defaults, while a text goes into
  // the record. test.id may be used only after both tests.
  if (test.returned) return {.output = Out{}, .error = std::move(test.returned)};
  if (test.text) return {.output = tagFileFailure<Out>(std::move(*test.text))};
  auto tags = server.services().tags.GetTestTags(ctx, test.id);
  if (!tags.ok()) {
    return {.output = tagFileFailure<Out>("failed to get test tags: " + tags.error().text())};
  }
  // test_name repeats the reference the caller gave, so it holds a UUID when that was the input.
  Out out{.success = true, .test_id = test.id, .test_name = in.test_name_or_id};
  for (const api::CLITagResponse& tag : *tags) {
    TagInfo info = tagInfoOf(tag);
    // The count is set to 0 whatever the service sent, so in this tool's answer it says nothing
    // about how widely a tag is used.
    info.test_count = 0;
    out.tags.push_back(std::move(info));
  }
  return {.output = std::move(out)};
}

protocol::TypedAnswer<SetTestTagsOutput> handleSetTestTags(Server& server, const base::Context& ctx,
                                                           const SetTestTagsInput& in) {
  using Out = SetTestTagsOutput;
  if (in.test_name_or_id.empty()) {
    return {.output = tagFileFailure<Out>("test_name_or_id is required")};
  }
  // The list replaces the tags the test has, so an empty one would ask for their removal. That has
  // to be asked for by name through add_remove_test_tags.
  if (in.tag_names.empty()) {
    return {.output = tagFileFailure<Out>("tag_names is required and must not be empty")};
  }
  // Runs before the lookup and the change, so a call that is blocked over the organisation does
  // neither. An empty text means there is nothing to object to.
  if (std::string blocked = server.orgMismatchMessage(ctx); !blocked.empty()) {
    return {.output = tagFileFailure<Out>(std::move(blocked))};
  }
  tagTestLookup test = tagTestID(server, ctx, in.test_name_or_id);
  if (test.returned) return {.output = Out{}, .error = std::move(test.returned)};
  if (test.text) return {.output = tagFileFailure<Out>(std::move(*test.text))};
  api::CLISyncTagsRequest req;
  req.tag_names = in.tag_names;
  auto synced = server.services().tags.SyncTestTags(ctx, test.id, req);
  if (!synced.ok()) {
    return {.output = tagFileFailure<Out>("failed to set tags: " + synced.error().text())};
  }
  Out out{.success = true, .test_id = test.id};
  // Taken from the service's reply, not from tag_names, so the answer carries the ids and colours
  // as well.
  for (const api::CLITagSyncResult& tag : synced->tags) {
    out.tags.push_back({.id = tag.id, .name = tag.name, .color = tag.color});
  }
  return {.output = std::move(out)};
}

protocol::TypedAnswer<AddRemoveTestTagsOutput> handleAddRemoveTestTags(
    Server& server, const base::Context& ctx, const AddRemoveTestTagsInput& in) {
  using Out = AddRemoveTestTagsOutput;
  if (in.test_name_or_id.empty()) {
    return {.output = tagFileFailure<Out>("test_name_or_id is required")};
  }
  // One of the two lists is enough; with both empty there would be nothing to send.
  if (in.tags_to_add.empty() && in.tags_to_remove.empty()) {
    return {.output =
                tagFileFailure<Out>("at least one of tags_to_add or tags_to_remove is required")};
  }
  if (std::string blocked = server.orgMismatchMessage(ctx); !blocked.empty()) {
    return {.output = tagFileFailure<Out>(std::move(blocked))};
  }
  tagTestLookup test = tagTestID(server, ctx, in.test_name_or_id);
  if (test.returned) return {.output = Out{}, .error = std::move(test.returned)};
  if (test.text) return {.output = tagFileFailure<Out>(std::move(*test.text))};
  api::CLIBulkSyncTagsRequest req;
  // The bulk call is used for a single test because its request carries additions and removals
  // together.
  req.test_ids = std::vector<std::string>{test.id};
  req.tags_to_add = in.tags_to_add;
  req.tags_to_remove = in.tags_to_remove;
  auto synced = server.services().tags.BulkSyncTestTags(ctx, req);
  if (!synced.ok()) {
    return {.output = tagFileFailure<Out>("failed to update tags: " + synced.error().text())};
  }
  // The call as a whole can succeed while the change for the test failed, so the error count is
  // checked as well. The first failed result that has a text gives the message.
  if (synced->error_count > 0) {
    // A failure the service reported without a text still fails, with the
    // command's words.
    std::string text = "some operations failed";
    for (const api::CLIBulkSyncResult& result : synced->results) {
      if (!result.success && result.error && !result.error->empty()) {
        text = *result.error;
        break;
      }
    }
    Out out = tagFileFailure<Out>(std::move(text));
    // The id is filled in on this failure because the test was found and the request was sent; the
    // earlier failures leave it empty.
    out.test_id = test.id;
    return {.output = std::move(out)};
  }
  // Built from the request, not from the reply: adding smoke and ios and removing old gives
  // "added: smoke, ios; removed: old". With one list empty its half and the separator are left
  // out.
  std::vector<std::string> parts;
  if (!in.tags_to_add.empty()) parts.push_back("added: " + base::text::Join(in.tags_to_add, ", "));
  if (!in.tags_to_remove.empty()) {
    parts.push_back("removed: " + base::text::Join(in.tags_to_remove, ", "));
  }
  return {.output =
              Out{.success = true, .test_id = test.id, .message = base::text::Join(parts, "; ")}};
}

ListFilesOutput handleListFiles(Server& server, const base::Context& ctx,
                                const ListFilesInput& in) {
  ListFilesOutput out;
  // The two numbers are the default page of 100 and the largest page, the same as in the
  // description of limit.
  const ToolPage page = ToolPage::Of(in.limit, in.offset, 100, kFilesPage);
  auto listed = server.services().library.ListOrgFiles(ctx, static_cast<int>(page.limit),
                                                       static_cast<int>(page.offset));
  if (!listed.ok()) {
    out.error = "failed to list files: " + listed.error().text();
    return out;
  }
  for (const api::CLIOrgFile& file : listed->files) {
    // Holds the answer to the page size even if the service sends more. If 100 were asked for and
    // 150 came, 100 are kept.
    if (out.files.size() == page.limit) break;
    out.files.push_back({.id = file.id,
                         .filename = file.filename,
                         .file_size = file.file_size,
                         .content_type = file.content_type,
                         .description = file.description,
                         .created_at = file.created_at});
  }
  out.count = listed->count;
  // Works from the number of files kept, not the number received, so files dropped by the limit
  // are not passed over by the next page.
  out.next_offset = page.nextOf(out.files.size(), listed->count);
  return out;
}

UploadFileOutput handleUploadFile(Server& server, const base::Context& ctx,
                                  const UploadFileInput& in) {
  using Out = UploadFileOutput;
  if (in.file_path.empty()) return tagFileFailure<Out>("file_path is required");
  // Stat follows links, so a link to a file is accepted and a link to a directory is refused
  // below.
  auto info = platform::fs::Stat(in.file_path);
  if (!info.ok()) return tagFileFailure<Out>("file not found: " + info.error().text());
  if (info->IsDir()) return tagFileFailure<Out>("file_path must be a file, not a directory");
  // An agent acting on injected instructions must not send the program's
  // own project or credential files to the service.
  if (auto refused = protectedUploadPathReason(in.file_path, credentialFolder())) {
    return tagFileFailure<Out>(std::move(*refused));
  }
  // Uses the size from the Stat above, so a file that is too large is refused before the upload
  // starts.
  if (auto refused = api::orgFileSizeLimitError(in.file_path, info->size)) {
    return tagFileFailure<Out>(refused->text());
  }
  // An empty display_name is passed on as it is; the name in the answer is the one the service
  // replies with.
  auto uploaded =
      server.services().library.UploadOrgFile(ctx, in.file_path, in.display_name, in.description);
  if (!uploaded.ok()) return tagFileFailure<Out>("upload failed: " + uploaded.error().text());
  return Out{.success = true,
             .file_id = uploaded->id,
             .filename = uploaded->filename,
             .file_size = uploaded->file_size};
}

// Gets the address and the name from the service, settles on a destination, then transfers.
// dest_path may be empty, an existing directory or a file: the first two take the service's name,
// the third is used as written. This choice also decides whether an existing file may be replaced.
DownloadFileOutput handleDownloadFile(Server& server, const api::Families& families,
                                      const base::Context& ctx, const DownloadFileInput& in) {
  using Out = DownloadFileOutput;
  if (in.file_id.empty()) return tagFileFailure<Out>("file_id is required");
  auto target = families.library.GetOrgFileDownloadURL(ctx, in.file_id);
  if (!target.ok()) {
    return tagFileFailure<Out>("failed to get download URL: " + target.error().text());
  }
  // A view into target->filename, so target has to stay alive while name is in use.
  std::string_view name = target->filename;
  // Keeps what follows the last slash or backslash, so folders in the name cannot lead out of the
  // chosen directory: "../../a/b.txt" becomes "b.txt". A name that ends in a slash becomes empty
  // and is refused further down.
  if (size_t slash = name.find_last_of("/\\"); slash != std::string_view::npos) {
    name = name.substr(slash + 1);
  }
  std::string dest;
  std::string dir;
  if (in.dest_path.empty()) {
    // An existing directory, also one reached through a link, takes the file under the service's
    // name. A path that does not exist yet falls to the last branch and is taken for a file name.
    dir = server.workDir();
  } else if (auto info = platform::fs::Stat(in.dest_path); info.ok() && info->IsDir()) {
    dir = in.dest_path;
  } else {
    dest = in.dest_path;
  }
  if (dest.empty()) {
    // The name comes from the service: one that names no file is refused
    // rather than writing over the directory or its parent.
    if (name.empty() || name == "." || name == "..") {
      return tagFileFailure<Out>("the service gave the file the unusable name " +
                                 base::Quote(target->filename));
    }
    dest = util::paths::Join({dir, name});
  }
  // Only a file dest_path names is replaced: a name the service chose never
  // writes over a file that is there.
  const bool named = !in.dest_path.empty() && dir.empty();
  if (!named) {
    // Lstat sees a dangling link as an entry, where following it would report nothing there.
    // Another error than "does not exist" also refuses, because the place is then not known to be
    // free.
    if (auto there = platform::fs::Lstat(dest);
        there.ok() || !platform::fs::IsNotExist(there.error())) {
      return tagFileFailure<Out>(
          fmt::format("{} already exists and was not replaced; pass dest_path naming that file "
                      "to replace it, or another path",
                      dest));
    }
  }
  const api::TransfersService& transfers = families.transfers;
  // Time passes between the check above and the write, so the unnamed case also has a transfer
  // call of its own for new files.
  if (auto s = named ? transfers.DownloadFileFromURL(ctx, target->url, dest)
                     : transfers.DownloadNewFileFromURL(ctx, target->url, dest);
      !s.ok()) {
    // A transfer failure comes as "download failed: …" already; it gets the
    // prefix once.
    const std::string& text = s.error().text();
    constexpr std::string_view kPrefix = "download failed: ";
    // "timed out" becomes "download failed: timed out", while a text that starts that way already
    // is left alone.
    return tagFileFailure<Out>(text.starts_with(kPrefix) ? text : std::string(kPrefix) + text);
  }
  // filename is the name as the service gave it; file_path ends in the shortened name or is the
  // caller's own path.
  return Out{.success = true, .file_path = dest, .filename = target->filename};
}

GetFileDownloadURLOutput handleGetFileDownloadURL(Server& server, const base::Context& ctx,
                                                  const GetFileDownloadURLInput& in) {
  using Out = GetFileDownloadURLOutput;
  if (in.file_id.empty()) return tagFileFailure<Out>("file_id is required");
  // Hands out the address without fetching anything, with the lifetime the service reports for it.
  auto target = server.services().library.GetOrgFileDownloadURL(ctx, in.file_id);
  if (!target.ok()) {
    return tagFileFailure<Out>("failed to get download URL: " + target.error().text());
  }
  return Out{.success = true,
             .url = target->url,
             .filename = target->filename,
             .expires_in = target->expires_in};
}

// Takes one of two routes: without file_path it updates the name and description, with it it sends
// new content under the same id, and the name and description travel in that one call.
EditFileOutput handleEditFile(Server& server, const api::Families& families,
                              const base::Context& ctx, const EditFileInput& in) {
  using Out = EditFileOutput;
  if (in.file_id.empty()) return tagFileFailure<Out>("file_id is required");
  // A description that is present but empty counts as a change, so clearing it is a valid edit by
  // itself.
  const bool metadata = !in.filename.empty() || in.description.has_value();
  if (!metadata && in.file_path.empty()) {
    return tagFileFailure<Out>("specify at least filename, description, or file_path");
  }
  auto done = [](const api::CLIOrgFile& file) {
    return Out{.success = true,
               .file_id = file.id,
               .filename = file.filename,
               .file_size = file.file_size};
  };
  if (in.file_path.empty()) {
    api::CLIOrgFileUpdateRequest req;
    // An empty filename means no change, so the field is left unset in the request.
    if (!in.filename.empty()) req.filename = in.filename;
    // Copied as an optional, which keeps "not given" apart from "given as empty".
    req.description = in.description;
    auto updated = families.library.UpdateOrgFile(ctx, in.file_id, req);
    if (!updated.ok()) return tagFileFailure<Out>("update failed: " + updated.error().text());
    return done(*updated);
  }
  auto info = platform::fs::Stat(in.file_path);
  if (!info.ok()) return tagFileFailure<Out>("file not found: " + info.error().text());
  if (info->IsDir()) return tagFileFailure<Out>("file_path must be a file, not a directory");
  // A replacement sends the local file as an upload does, under the same
  // protection of the program's own files.
  if (auto refused = protectedUploadPathReason(in.file_path, credentialFolder())) {
    return tagFileFailure<Out>(std::move(*refused));
  }
  std::string display_name = in.filename;
  // Without a new filename the name of the local file is sent: /tmp/v2.csv gives "v2.csv".
  if (display_name.empty()) display_name = stdfs::path(in.file_path).filename().string();
  auto replaced = families.library.ReplaceOrgFileContent(ctx, in.file_id, in.file_path,
                                                         display_name, in.description.value_or(""));
  if (!replaced.ok()) return tagFileFailure<Out>("replace failed: " + replaced.error().text());
  return done(*replaced);
}

DeleteFileOutput handleDeleteFile(Server& server, const base::Context& ctx,
                                  const DeleteFileInput& in) {
  using Out = DeleteFileOutput;
  if (in.file_id.empty()) return tagFileFailure<Out>("file_id is required");
  if (auto s = server.services().library.DeleteOrgFile(ctx, in.file_id); !s.ok()) {
    return tagFileFailure<Out>("failed to delete file: " + s.error().text());
  }
  return Out{.success = true};
}

std::span<const ToolBinding> tagFileToolBindings() {
  // Static because the returned span refers to it. Handlers that return a bare record use
  // BindRecordTool; those that return a TypedAnswer, which can carry an error value beside the
  // record, use BindAnswerTool.
  static constexpr ToolBinding kBindings[] = {
      {"list_tags", protocol::BindRecordTool<&handleListTags>},
      {"create_tag", protocol::BindRecordTool<&handleCreateTag>},
      {"delete_tag", protocol::BindRecordTool<&handleDeleteTag>},
      {"get_test_tags", protocol::BindAnswerTool<&handleGetTestTags>},
      {"set_test_tags", protocol::BindAnswerTool<&handleSetTestTags>},
      {"add_remove_test_tags", protocol::BindAnswerTool<&handleAddRemoveTestTags>},
      {"list_files", protocol::BindRecordTool<&handleListFiles>},
      {"upload_file", protocol::BindRecordTool<&handleUploadFile>},
      {"download_file", protocol::BindRecordTool<&handleDownloadFile>},
      {"get_file_download_url", protocol::BindRecordTool<&handleGetFileDownloadURL>},
      {"edit_file", protocol::BindRecordTool<&handleEditFile>},
      {"delete_file", protocol::BindRecordTool<&handleDeleteFile>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
