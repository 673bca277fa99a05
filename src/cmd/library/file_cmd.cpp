// The `file` command family: the organisation's file library.
#include <fmt/format.h>

#include <filesystem>

#include "api/library.h"
#include "api/library_service.h"
#include "api/records.h"
#include "api/transfers_service.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/time.h"
#include "cmd/io/helpers.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/io/recovery.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/commands.h"
#include "cmd/resources/org_resources.h"
#include "ui/ui.h"
#include "util/filename.h"

namespace tamso::cmd {

namespace {

// Filled by the flags that newFileListCmd binds to these fields. The initial values repeat the
// flag defaults, so change both together.
struct fileListOptions {
  bool json = false;
  int64_t limit = 100;
  int64_t offset = 0;
};

// An empty string stands for a flag that was not given; runFileUpload tests the name that way.
struct fileUploadOptions {
  std::string name;
  std::string description;
};

// Empty strings are ambiguous here, since a user may pass --description "" on purpose. runFileEdit
// therefore asks the command whether --name and --description were given, and tests just the file
// path for emptiness.
struct fileEditOptions {
  std::string name;
  std::string description;
  std::string file;
};

// Prints the failure as an error line and hands it back.
base::Error reportedFileError(base::Error err) {
  // The text goes in as an argument, not as the format string, so braces inside an error message
  // are printed as they are.
  ui::PrintError("{}", err.text());
  return err;
}

// The calendar date of an RFC 3339 time in its own offset; the text itself
// when it is no such time.
std::string uploadDate(const std::string& created_at) {
  auto t = base::ParseRFC3339(created_at);
  if (!t.ok()) return created_at;
  // The first ten characters are the YYYY-MM-DD part: 2024-05-01T23:30:00-02:00 gives 2024-05-01,
  // although it is already 2 May in UTC.
  return base::FormatRFC3339(*t).substr(0, 10);
}

// Go's filepath.Dir for the destination's parent.
std::string parentDir(const std::string& path) {
  std::filesystem::path parent = std::filesystem::path(path).parent_path();
  // Normalising works on the text alone and does not look at the disk. A bare "ca.pem" has an
  // empty parent and becomes ".", and "a/../b/ca.pem" becomes "b".
  std::string text = parent.lexically_normal().string();
  if (text.empty()) return ".";
  // Normalising "a/." leaves "a/", so the slash is cut to give "a". The size test keeps the root
  // directory "/" whole.
  if (text.size() > 1 && text.back() == '/') text.pop_back();
  return text;
}

base::Status runFileList(cli::Command& cmd, const std::vector<std::string>&,
                         const fileListOptions& opts) {
  const bool json = jsonOutput(cmd, opts.json);
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  // JSON output goes without a spinner; the stop call below runs in both modes.
  if (!json) ui::StartSpinner("Fetching files...");
  auto page = client.ListOrgFiles(cmd.Context(), static_cast<int>(opts.limit),
                                  static_cast<int>(opts.offset));
  ui::StopSpinner();
  if (!page.ok()) {
    ui::PrintError("Failed to list files: {}", page.error().text());
    return page.error();
  }
  // Returns before the blank line, the table and the hints, so none of them mix with the JSON. An
  // empty page is encoded too, not replaced by the "No files found" text.
  if (json) return encodeRecordJSON(*page);
  ui::Println();
  if (page->files.empty()) {
    ui::PrintInfo("No files found");
    ui::PrintNextSteps({{"Upload a file:", "tamso file upload <path>"}});
    return base::Ok();
  }
  // The count covers the whole library while files holds this page, so 100 rows out of 250 read
  // "showing 100 of 250". The short heading appears when the page holds everything.
  if (static_cast<int64_t>(page->files.size()) < page->count) {
    ui::PrintInfo("Files (showing {} of {})", page->files.size(), page->count);
  } else {
    ui::PrintInfo("Files ({})", page->count);
  }
  // Each width pair is a column index and a width: FILENAME, column 0, is at least 20 wide and
  // DESCRIPTION, column 4, at most 40.
  ui::Table table{.Headers = {"FILENAME", "TYPE", "SIZE", "ID", "DESCRIPTION", "UPLOADED"},
                  .MinWidths = {{0, 20}},
                  .MaxWidths = {{4, 40}}};
  for (const api::CLIOrgFile& f : page->files) {
    table.AddRow({f.filename, fileTypeLabel(f.filename), formatOrgFileSize(f.file_size), f.id,
                  f.description.empty() ? "—" : f.description, uploadDate(f.created_at)});
  }
  table.Render();
  // The next offset counts the rows received rather than the limit asked for, so it stays right
  // when a page comes back shorter. With 57 files, offset 20 and 20 rows, next is 40 and the hint
  // is shown; offset 40 with 17 rows gives 57, which is not below the count, and the hint is left
  // out.
  if (const int64_t next = opts.offset + static_cast<int64_t>(page->files.size());
      next < page->count) {
    ui::Println();
    ui::PrintDim("Use --limit and --offset to see the rest (next offset: {}).", next);
  }
  ui::PrintNextSteps({{"Upload a file:", "tamso file upload <path>"},
                      {"Download a file:", "tamso file download <name|id>"}});
  return base::Ok();
}

base::Status runFileUpload(cli::Command& cmd, const std::vector<std::string>& args,
                           const fileUploadOptions& opts) {
  const std::string& path = args.at(0);
  // The local file is checked before the client is obtained, so a bad path fails without any
  // request.
  if (auto checked = validateFileForUpload(path); !checked.ok()) {
    return reportedFileError(checked.error());
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  // Stays empty when --name is not given and is passed on like that.
  std::string display_name;
  const std::string ext = base::text::ToLower(orgFileExtension(path));
  if (!opts.name.empty()) {
    display_name = opts.name;
    const std::string lower = base::text::ToLower(opts.name);
    // Both sides are compared in lower case, so the name "CA.PEM" is accepted for ca.pem and keeps
    // its spelling. A source without an extension sets no rule for the name.
    if (!ext.empty() && !lower.ends_with(ext)) {
      std::string own = orgFileExtension(display_name);
      // The name's own extension is cut off and the source's, in lower case, put in its place. For
      // ca.pem, "staging.json" has 12 characters, loses the 5 of ".json" and becomes
      // "staging.pem".
      display_name = display_name.substr(0, display_name.size() - own.size()) + ext;
      ui::PrintDim("  Name adjusted to \"{}\" (extension must match source file)", display_name);
    }
  }
  ui::StartSpinner("Uploading file...");
  auto uploaded = client.UploadOrgFile(cmd.Context(), path, display_name, opts.description);
  ui::StopSpinner();
  if (!uploaded.ok()) {
    ui::PrintError("Upload failed: {}", uploaded.error().text());
    return uploaded.error();
  }
  ui::PrintSuccess("Uploaded \"{}\" ({})", uploaded->filename,
                   formatOrgFileSize(uploaded->file_size));
  ui::PrintDim("  ID: {}", uploaded->id);
  ui::Println();
  // The suggested download uses the ID, which goes on pointing at this file after a rename.
  ui::PrintNextSteps(
      {{"List files:", "tamso file list"},
       {"Download:", base::ShownCommand::Of("tamso", "file", "download", uploaded->id)}});
  return base::Ok();
}

// Works in two stages: it first settles the file, its URL and the destination, and refuses
// whatever it can, then starts the transfer. New checks belong before the transfer, so that a
// refusal leaves the disk untouched.
base::Status runFileDownload(cli::Command& cmd, const std::vector<std::string>& args) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  auto file = resolveFileNameOrID(cmd, client, args.at(0));
  if (!file.ok()) return reportedFileError(file.error());

  ui::StartSpinner("Fetching file info...");
  // A second request is needed because resolving gives the file's ID but not its URL. The reply
  // also carries the filename under which the file is saved by default, whatever name or ID the
  // user typed.
  auto target = client.GetOrgFileDownloadURL(cmd.Context(), file->id);
  ui::StopSpinner();
  if (!target.ok()) {
    ui::PrintError("Failed to get download URL: {}", target.error().text());
    return target.error();
  }
  // A name that could step out of the destination directory, or names no
  // file, is refused before anything is written.
  auto checked_name = util::SafeServiceFileName(target->filename);
  if (!checked_name.ok()) return reportedFileError(checked_name.error());
  const std::string& name = *checked_name;

  std::string dest;
  // Whether the destination is a file the user named: only such a file is
  // replaced; a name the service chose never writes over a file.
  bool named = false;
  if (args.size() > 1) {
    std::error_code ec;
    // The error_code overload returns false instead of throwing when the path is missing or cannot
    // be read; such a path is then taken as the exact file name.
    if (std::filesystem::is_directory(args[1], ec)) {
      // With "./downloads/" and the service name "ca.pem" the destination is "./downloads/ca.pem".
      // The user named the directory but not the file, so named stays false and an existing ca.pem
      // there is kept.
      dest = (std::filesystem::path(args[1]) / name).string();
    } else {
      dest = args[1];
      named = true;
    }
  } else {
    dest = name;
  }
  const std::string parent = parentDir(dest);
  {
    std::error_code ec;
    // The current directory needs no check. For others, symlink_status looks at the entry itself
    // and does not follow a link in the last place. Missing directories are reported, not created.
    if (parent != "." && !std::filesystem::exists(std::filesystem::symlink_status(parent, ec))) {
      ui::PrintError("Directory does not exist: {}", parent);
      return base::Error("directory does not exist: " + parent);
    }
  }
  {
    std::error_code ec;
    // Since the link itself is examined, a link at the destination counts as existing even when
    // its target is gone, and a name the service chose is refused there as well.
    if (std::filesystem::exists(std::filesystem::symlink_status(dest, ec))) {
      if (!named) {
        // The suggested command repeats the download with the full destination as second argument.
        // On that run the argument is a file, not a directory, so named becomes true and the file
        // is replaced.
        const base::ShownCommand replace =
            cliRecoveryCommand(rootFlags(cmd), {"file", "download", args.at(0), dest});
        ui::PrintError("{} already exists, so nothing was downloaded; to replace it, name it: {}",
                       dest, base::ShellCommandInText(replace, '\''));
        return base::Error(dest + " already exists");
      }
      // Naming the file counts as consent: there is a warning but no question.
      ui::PrintWarning("Overwriting {}", dest);
    }
  }
  ui::StartSpinner("Downloading file...");
  // The choice depends on named again, not just on the check above, because a file can appear at
  // the destination between that check and the transfer.
  base::Status downloaded =
      named ? families->transfers.DownloadFileFromURL(cmd.Context(), target->url, dest)
            : families->transfers.DownloadNewFileFromURL(cmd.Context(), target->url, dest);
  ui::StopSpinner();
  if (!downloaded.ok()) {
    ui::PrintError("Download failed: {}", downloaded.error().text());
    return downloaded.error();
  }
  std::string size;
  // The size is read from the saved file. If that fails the brackets stay empty, but the download
  // still counts as done.
  if (auto info = platform::fs::Stat(dest); info.ok()) size = formatOrgFileSize(info->size);
  // Shows the library's name for the file; the next line gives the path, which differs when the
  // user chose another name.
  ui::PrintSuccess("Downloaded \"{}\" ({})", target->filename, size);
  ui::PrintDim("  Saved to: {}", dest);
  return base::Ok();
}

base::Status runFileEdit(cli::Command& cmd, const std::vector<std::string>& args,
                         const fileEditOptions& opts) {
  // Asks whether the flag was given, not whether it has text, so --description "" counts as an
  // update. For --file an empty path is the same as no flag.
  const bool name_given = cmd.Changed("name");
  const bool description_given = cmd.Changed("description");
  if (!name_given && !description_given && opts.file.empty()) {
    ui::PrintError("Specify at least --name, --description, or --file");
    return base::Error("no updates specified");
  }
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  auto file = resolveFileNameOrID(cmd, client, args.at(0));
  if (!file.ok()) return reportedFileError(file.error());

  // Without a replacement file this is a metadata update and ends in this block; with one, the
  // name and description travel along with the new content further down.
  if (opts.file.empty()) {
    api::CLIOrgFileUpdateRequest req;
    // Fields whose flags were not given keep the request's initial state, so the call can tell
    // which ones the user set.
    if (name_given) req.filename = opts.name;
    if (description_given) req.description = opts.description;
    ui::StartSpinner("Updating file...");
    auto updated = client.UpdateOrgFile(cmd.Context(), file->id, req);
    ui::StopSpinner();
    if (!updated.ok()) {
      ui::PrintError("Update failed: {}", updated.error().text());
      return updated.error();
    }
    ui::PrintSuccess("Updated \"{}\"", updated->filename);
    return base::Ok();
  }

  // Unlike an upload, the local file is checked after the library file has been resolved, so an
  // unknown name is reported first.
  if (auto checked = validateFileForUpload(opts.file); !checked.ok()) {
    return reportedFileError(checked.error());
  }
  const std::string old_ext = base::text::ToLower(orgFileExtension(file->filename));
  const std::string new_ext = base::text::ToLower(orgFileExtension(opts.file));
  // A change of type is allowed and just warned about. Case does not matter, so .PEM to .pem is
  // silent, as is a file without an extension on either side.
  if (!old_ext.empty() && !new_ext.empty() && old_ext != new_ext) {
    ui::PrintWarning("Original file was {}, replacing with {}", old_ext, new_ext);
  }
  ui::StartSpinner("Replacing file...");
  auto replaced =
      client.ReplaceOrgFileContent(cmd.Context(), file->id, opts.file, opts.name, opts.description);
  ui::StopSpinner();
  if (!replaced.ok()) {
    ui::PrintError("Replace failed: {}", replaced.error().text());
    return replaced.error();
  }
  ui::PrintSuccess("Replaced \"{}\" ({})", replaced->filename,
                   formatOrgFileSize(replaced->file_size));
  ui::PrintDim("  ID: {} (preserved)", replaced->id);
  return base::Ok();
}

base::Status runFileDelete(cli::Command& cmd, const std::vector<std::string>& args,
                           const libraryDeleteOptions& opts) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  const api::LibraryService& client = families->library;
  // Resolved before the question, so the prompt shows the name of the file found even when the
  // user typed an ID.
  auto file = resolveFileNameOrID(cmd, client, args.at(0));
  if (!file.ok()) return reportedFileError(file.error());
  if (!opts.force) {
    ui::PrintWarning("Delete \"{}\"? Tests referencing this file will fail.", file->filename);
    // The second argument is the default answer, so a plain Enter does not delete.
    auto confirmed = ui::PromptConfirm(fmt::format("Delete \"{}\"?", file->filename), false,
                                       kDeleteWithoutAsking);
    // A prompt that fails ends the command with its error, while an answer of no is a normal end
    // and returns success. Neither reaches the delete request.
    if (!confirmed.ok()) return confirmed.error();
    if (!*confirmed) {
      ui::PrintInfo("Cancelled.");
      return base::Ok();
    }
  }
  ui::StartSpinner("Deleting file...");
  base::Status deleted = client.DeleteOrgFile(cmd.Context(), file->id);
  ui::StopSpinner();
  if (!deleted.ok()) {
    ui::PrintError("Failed to delete file: {}", deleted.error().text());
    return deleted.error();
  }
  ui::PrintSuccess("File deleted");
  return base::Ok();
}

std::unique_ptr<cli::Command> newFileListCmd() {
  // The flags write into this object when the command line is parsed, long after this function has
  // returned, and the handler reads it afterwards. It therefore lives on the heap under a shared
  // pointer instead of in a local variable.
  auto opts = std::make_shared<fileListOptions>();
  auto list = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "list",
      .short_help = "List all files",
      .long_help = "List the files of your organization's library.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso file list\n"
                   "  tamso file list --limit 20 --offset 20\n"
                   "  tamso file list --json",
      .run = withOptions(opts, runFileList),
  });
  list->Flags().Bool("json", false, "Output as JSON", &opts->json);
  list->Flags().Int("limit", 100, "Max results (1-1000)", &opts->limit);
  list->Flags().Int("offset", 0, "Pagination offset", &opts->offset);
  return list;
}

std::unique_ptr<cli::Command> newFileUploadCmd() {
  auto opts = std::make_shared<fileUploadOptions>();
  auto upload = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "upload <path>",
      .short_help = "Upload a file",
      .long_help = "Upload a file to your organization's library.\n"
                   "\n"
                   "SUPPORTED TYPES:\n"
                   "  Certificates: .pem .cer .crt .key .p12 .pfx .der (max 50 MB)\n"
                   "  Config:       .json .xml .yaml .yml .toml .csv .txt .conf .cfg .ini "
                   ".properties (max 50 MB)\n"
                   "  Images:       .png .jpg .jpeg .gif .pdf (max 250 MB)\n"
                   "  Media:        .mp4 .mp3 (max 500 MB)\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso file upload ./certs/ca.pem\n"
                   "  tamso file upload config.json --name staging-config.json --description "
                   "\"Staging settings\"",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runFileUpload),
  });
  upload->Flags().String("name", "", "Display name (defaults to filename)", &opts->name);
  upload->Flags().String("description", "", "File description", &opts->description);
  return upload;
}

std::unique_ptr<cli::Command> newFileEditCmd() {
  auto opts = std::make_shared<fileEditOptions>();
  auto edit = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "edit <name|id>",
      .short_help = "Edit file metadata or replace content",
      .long_help = "Update a file's name or description, and optionally replace its content.\n"
                   "\n"
                   "With --file the content is replaced but the file ID is preserved, so\n"
                   "tamso-file:// references in tests continue to work.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso file edit ca.pem --name staging-ca.pem\n"
                   "  tamso file edit ca.pem --description \"Staging CA\"\n"
                   "  tamso file edit ca.pem --file ./certs/new-ca.pem",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runFileEdit),
  });
  edit->Flags().String("name", "", "New filename", &opts->name);
  // The empty default looks the same as a given empty text in opts; runFileEdit tells them apart
  // with cmd.Changed.
  edit->Flags().String("description", "", "New description", &opts->description);
  edit->Flags().String("file", "", "Path to replacement file", &opts->file);
  return edit;
}

std::unique_ptr<cli::Command> newFileDeleteCmd() {
  // The same options type serves the launch variable delete in global_cmd.cpp.
  auto opts = std::make_shared<libraryDeleteOptions>();
  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <name|id>",
      .short_help = "Delete a file",
      .long_help = "Delete a file from your organization's library.\n"
                   "\n"
                   "Tests referencing the file via tamso-file:// will fail on their next run.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso file delete ca.pem\n"
                   "  tamso file delete ca.pem --force",
      .args = cli::ExactArgs(1),
      .run = withOptions(opts, runFileDelete),
  });
  // Must receive the object given to withOptions above; with a different one, --force would be
  // parsed but never reach runFileDelete.
  addLibraryDeleteFlags(*del, *opts);
  return del;
}

}  // namespace

// Builds a parent command without a handler of its own; the work is done by the five subcommands
// added below, each owned by the parent once added.
std::unique_ptr<cli::Command> newFileCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "file",
      .short_help = "Manage organization files",
      .long_help = "Manage files in your organization's library. Files can be certificates,\n"
                   "configs, images or media, used in tests via tamso-file:// references.\n"
                   "\n"
                   "COMMANDS:\n"
                   "  list      List all files\n"
                   "  upload    Upload a file\n"
                   "  download  Download a file\n"
                   "  edit      Edit file metadata or replace content\n"
                   "  delete    Delete a file\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso file list\n"
                   "  tamso file upload ./certs/ca.pem\n"
                   "  tamso file download ca.pem ./downloads/\n"
                   "  tamso file edit ca.pem --description \"Staging CA\"\n"
                   "  tamso file delete ca.pem",
  });

  cmd->AddCommand(newFileListCmd());

  cmd->AddCommand(newFileUploadCmd());

  // Download has no flags, so its handler is used directly, without withOptions. The range of one
  // or two arguments is what lets runFileDownload read the first unchecked and test the size
  // before the second.
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "download <name|id> [dest]",
      .short_help = "Download a file",
      .long_help = "Download a file from your organization's library.\n"
                   "\n"
                   "Without a destination the file is saved in the current directory under its\n"
                   "original filename. An existing directory receives the file under its\n"
                   "original filename; a path that does not exist is used as the exact file name.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso file download ca.pem\n"
                   "  tamso file download ca.pem ./downloads/\n"
                   "  tamso file download ca.pem ./staging-ca.pem",
      .args = cli::RangeArgs(1, 2),
      .run = runFileDownload,
  }));

  cmd->AddCommand(newFileEditCmd());

  cmd->AddCommand(newFileDeleteCmd());
  return cmd;
}

}  // namespace tamso::cmd
