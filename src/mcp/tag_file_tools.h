// The tag and organisation-file tools: the organisation's tags and the tags
// of one test; listing, uploading, downloading, editing and deleting files
// by ID. Failures sit in the output records; only the test lookup of the
// test-tag tools returns errors.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/declare.h"

namespace tamso::api {
// Used below only through a const reference, so a declaration is enough here. A source file that
// looks inside it must include the full definition.
struct Families;
}  // namespace tamso::api

namespace tamso::mcp::protocol {
// C++ lets a function be declared with an incomplete return type, so the test-tag handlers can
// name this template here. Code that defines or calls one of them needs the full definition first.
template <class Out>
struct TypedAnswer;
}

namespace tamso::mcp {

class Server;

// Shared by the tag listing and by the outputs that get or set a test's tags, so a field added
// here changes all three answers.
struct TagInfo {
  std::string id;
  std::string name;
  std::string color;
  std::string description;
  // The default of 0 reads the same as a tag with no tests, so a path that leaves the count
  // unfilled can't be told from a real zero.
  int64_t test_count = 0;
};
TAMSO_JSON_RECORD_DECLARE(TagInfo);

struct ListTagsInput {
  std::string name_filter;
};
TAMSO_JSON_RECORD_DECLARE(ListTagsInput);

// There is no success flag, so a default-constructed record reads as an organisation without tags.
// Only error tells a failed listing from an empty one.
struct ListTagsOutput {
  std::vector<TagInfo> tags;
  int64_t total = 0;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(ListTagsOutput);

struct CreateTagInput {
  std::string name;
  std::string color;
};
TAMSO_JSON_RECORD_DECLARE(CreateTagInput);

struct CreateTagOutput {
  // Starts false, so a handler that returns early with just error filled already reports failure.
  // The success path has to set it explicitly.
  bool success = false;
  std::string tag_id;
  std::string name;
  std::string color;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(CreateTagOutput);

struct DeleteTagInput {
  // One string carries either form, and the record doesn't say which was given.
  std::string tag_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(DeleteTagInput);

struct DeleteTagOutput {
  bool success = false;
  std::string message;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(DeleteTagOutput);

struct GetTestTagsInput {
  std::string test_name_or_id;
};
TAMSO_JSON_RECORD_DECLARE(GetTestTagsInput);

struct GetTestTagsOutput {
  bool success = false;
  std::string test_id;
  std::string test_name;
  std::vector<TagInfo> tags;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(GetTestTagsOutput);

struct SetTestTagsInput {
  std::string test_name_or_id;
  // A plain vector, so a missing list and an empty one look alike once they are in this record.
  std::vector<std::string> tag_names;
};
TAMSO_JSON_RECORD_DECLARE(SetTestTagsInput);

struct SetTestTagsOutput {
  bool success = false;
  std::string test_id;
  std::vector<TagInfo> tags;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(SetTestTagsOutput);

// Nothing in the record stops a tag from being in both lists, so the result for such a tag depends
// on the order in which the handler applies them.
struct AddRemoveTestTagsInput {
  std::string test_name_or_id;
  std::vector<std::string> tags_to_add;
  std::vector<std::string> tags_to_remove;
};
TAMSO_JSON_RECORD_DECLARE(AddRemoveTestTagsInput);

// Unlike SetTestTagsOutput this carries no tag list; a caller that wants the resulting set has to
// ask handleGetTestTags.
struct AddRemoveTestTagsOutput {
  bool success = false;
  std::string test_id;
  std::string message;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(AddRemoveTestTagsOutput);

struct MCPFileInfo {
  std::string id;
  std::string filename;
  int64_t file_size = 0;
  std::string content_type;
  std::string description;
  std::string created_at;
};
TAMSO_JSON_RECORD_DECLARE(MCPFileInfo);

struct ListFilesInput {
  // Zero is also what an unset limit looks like, and the signed type can hold negative values.
  int64_t limit = 0;
  int64_t offset = 0;
};
TAMSO_JSON_RECORD_DECLARE(ListFilesInput);

struct ListFilesOutput {
  std::vector<MCPFileInfo> files;
  int64_t count = 0;
  // Zero is free to serve as the end mark because a following page can't start at the first file.
  // A caller passes this value back as offset and stops at 0; carrying on would fetch the first
  // page again.
  int64_t next_offset = 0;  // 0: none follow
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(ListFilesOutput);

struct UploadFileInput {
  std::string file_path;
  std::string display_name;
  std::string description;
};
TAMSO_JSON_RECORD_DECLARE(UploadFileInput);

struct UploadFileOutput {
  bool success = false;
  std::string file_id;
  std::string filename;
  int64_t file_size = 0;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(UploadFileOutput);

struct DownloadFileInput {
  std::string file_id;
  std::string dest_path;
};
TAMSO_JSON_RECORD_DECLARE(DownloadFileInput);

struct DownloadFileOutput {
  bool success = false;
  std::string file_path;
  std::string filename;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(DownloadFileOutput);

struct GetFileDownloadURLInput {
  std::string file_id;
};
TAMSO_JSON_RECORD_DECLARE(GetFileDownloadURLInput);

struct GetFileDownloadURLOutput {
  bool success = false;
  std::string url;
  std::string filename;
  int64_t expires_in = 0;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(GetFileDownloadURLOutput);

struct EditFileInput {
  std::string file_id;
  std::string filename;
  // Three cases stay distinct: nullopt means no description was given, "" means an empty one was
  // given, and "notes" gives new text. The plain strings beside it can't make the first
  // distinction, so testing only for emptiness here would lose it.
  std::optional<std::string> description;  // absent and empty differ
  std::string file_path;
};
TAMSO_JSON_RECORD_DECLARE(EditFileInput);

struct EditFileOutput {
  bool success = false;
  std::string file_id;
  std::string filename;
  int64_t file_size = 0;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(EditFileOutput);

struct DeleteFileInput {
  std::string file_id;
};
TAMSO_JSON_RECORD_DECLARE(DeleteFileInput);

struct DeleteFileOutput {
  bool success = false;
  std::string error;
};
TAMSO_JSON_RECORD_DECLARE(DeleteFileOutput);

ListTagsOutput handleListTags(Server& server, const base::Context& ctx, const ListTagsInput& in);
CreateTagOutput handleCreateTag(Server& server, const base::Context& ctx, const CreateTagInput& in);
DeleteTagOutput handleDeleteTag(Server& server, const api::Families& families,
                                const base::Context& ctx, const DeleteTagInput& in);
// A failed test lookup comes back as an error in the wrapper, other failures in the record's own
// error field, so a caller has to check both.
protocol::TypedAnswer<GetTestTagsOutput> handleGetTestTags(Server& server, const base::Context& ctx,
                                                           const GetTestTagsInput& in);
protocol::TypedAnswer<SetTestTagsOutput> handleSetTestTags(Server& server, const base::Context& ctx,
                                                           const SetTestTagsInput& in);
protocol::TypedAnswer<AddRemoveTestTagsOutput> handleAddRemoveTestTags(
    Server& server, const base::Context& ctx, const AddRemoveTestTagsInput& in);

ListFilesOutput handleListFiles(Server& server, const base::Context& ctx, const ListFilesInput& in);
// in.file_path names a local file, so the rule of protectedUploadPathReason applies to it.
UploadFileOutput handleUploadFile(Server& server, const base::Context& ctx,
                                  const UploadFileInput& in);
DownloadFileOutput handleDownloadFile(Server& server, const api::Families& families,
                                      const base::Context& ctx, const DownloadFileInput& in);
GetFileDownloadURLOutput handleGetFileDownloadURL(Server& server, const base::Context& ctx,
                                                  const GetFileDownloadURLInput& in);
// When in.file_path names replacement content, it falls under the same path rule as an upload.
EditFileOutput handleEditFile(Server& server, const api::Families& families,
                              const base::Context& ctx, const EditFileInput& in);
DeleteFileOutput handleDeleteFile(Server& server, const base::Context& ctx,
                                  const DeleteFileInput& in);

// Why a local file must never be uploaded (or sent as a replacement) by an
// agent: it lies under a
// .tamso folder or the credential folder (as written or once links are
// resolved). None when it may be uploaded.
std::optional<std::string> protectedUploadPathReason(const std::string& path,
                                                     const std::string& credential_dir);

}  // namespace tamso::mcp
