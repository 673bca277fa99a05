// `test storekit` and `app storekit`: the StoreKit configuration reference of
// one scope (a test or an app). The handlers resolve the scope; the shared
// functions do the work.
#include <fmt/format.h>

#include "api/apps_service.h"
#include "api/library_service.h"
#include "api/records.h"
#include "api/remote_builds.h"
#include "api/remote_builds_service.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "cmd/io/json_output.h"
#include "cmd/io/options_handler.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/command_families.h"
#include "cmd/kit/services.h"
#include "cmd/resources/org_resources.h"
#include "cmd/resources/storekit_cmds.h"
#include "cmd/resources/test_client.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Written by the flag parser and read by the set handlers, which share one instance per command
// family.
struct storeKitSetOptions {
  // May hold a file name as well as an ID, as storeKitSet resolves it; empty means the flag was
  // not given.
  std::string file_id;
};

// What the shared functions need to know about their target, so that they work the same way for
// apps and tests. Holding the families by shared pointer keeps the services alive while a scope is
// in use.
struct storeKitScope {
  std::shared_ptr<const api::Families> families;
  // Sent to the service unchanged as the scope type, and also shown in the JSON of `show`.
  std::string type;  // "app" or "test"
  std::string id;
  // Used in messages only, for example: app "MyApp".
  std::string label;
};

// The label takes the app's name from the resolved record, so messages show the name even when the
// user passed a UUID.
base::Result<storeKitScope> appStoreKitScope(const cli::Command& cmd, const std::string& ref) {
  std::shared_ptr<const api::Families> families = TAMSO_TRY(commandFamilies(cmd));
  resolvedApp app = TAMSO_TRY(resolveAppNameOrID(cmd, families->apps, ref));
  // The families are moved only now because the lookup above still needed them.
  return storeKitScope{std::move(families), "app", app.id,
                       fmt::format("app {}", base::Quote(app.name))};
}

// The access is passed on to the test lookup: the handlers that alter the configuration ask for
// `change`, and `show` asks for `read`.
base::Result<storeKitScope> testStoreKitScope(const cli::Command& cmd, const std::string& ref,
                                              testAccess access) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, ref, access));
  std::string label = fmt::format("test {}", base::Quote(ref));
  // This request serves the label alone. If it fails or the name is empty, the command goes on and
  // its messages quote the reference as the user typed it.
  if (auto test = tc.families->tests.GetTest(cmd.Context(), tc.id);
      test.ok() && !test->name.empty()) {
    label = fmt::format("test {}", base::Quote(test->name));
  }
  return storeKitScope{std::move(tc.families), "test", tc.id, std::move(label)};
}

// The text from the last "." after the last path separator, lower-cased.
std::string extensionOf(std::string_view name) {
  const size_t sep = name.find_last_of("/\\");
  const size_t dot = name.rfind('.');
  // A dot before the last separator belongs to a directory: in "dir.v2/Products" the dot is at 3
  // and the separator at 6, so the result is empty. "Products.StoreKit" gives ".storekit", which
  // lets callers compare against lower case alone.
  if (dot == std::string_view::npos || (sep != std::string_view::npos && dot < sep)) return "";
  return base::text::ToLower(name.substr(dot));
}

// Both slash kinds separate on every platform, as in extensionOf. "configs/Products.txt" gives
// "Products.txt", and a path ending in a separator gives an empty string.
std::string lastElement(std::string_view path) {
  const size_t sep = path.find_last_of("/\\");
  return std::string(sep == std::string_view::npos ? path : path.substr(sep + 1));
}

// Shows the error and hands the same one back, so that a failed check can print and return in one
// statement.
base::Error printed(base::Error err) {
  ui::PrintError("{}", err.text());
  return err;
}

// Works in two stages: first get a file ID, from an existing file or by uploading one, then attach
// that ID to the scope. The run handlers make sure that a path or a file reference is present; if
// both were empty, the extension check on the path would fail.
base::Status storeKitSet(const cli::Command& cmd, const storeKitScope& scope,
                         const std::string& path, const std::string& file_ref) {
  const base::Context& ctx = cmd.Context();
  // Checked before the branches below, so giving both never uploads anything.
  if (!path.empty() && !file_ref.empty()) {
    return printed(base::Error("provide either a .storekit file path or --file-id, not both"));
  }
  std::string file_id;
  bool uploaded = false;
  if (!file_ref.empty()) {
    auto file = resolveFileNameOrID(cmd, scope.families->library, file_ref);
    if (!file.ok()) return printed(file.error());
    // The test uses the stored file name because the reference itself may be an ID, which has no
    // extension.
    if (extensionOf(file->filename) != ".storekit") {
      return printed(
          base::Error(fmt::format("file {} is not a .storekit file", base::Quote(file->filename))));
    }
    file_id = file->id;
  } else {
    // The extension and then the upload rules are checked locally before the upload starts, so a
    // file of the wrong kind is not sent.
    if (extensionOf(path) != ".storekit") {
      return printed(base::Error(fmt::format("StoreKit config must be a .storekit file, got {}",
                                             base::Quote(lastElement(path)))));
    }
    if (auto valid = validateFileForUpload(path); !valid.ok()) return printed(valid.error());
    ui::StartSpinner("Uploading StoreKit config...");
    auto file = scope.families->library.UploadOrgFile(ctx, path, "", "");
    // The spinner stops before the result is examined, so the error and the success line both
    // print without it.
    ui::StopSpinner();
    if (!file.ok()) {
      ui::PrintError("Upload failed: {}", file.error().text());
      return file.error();
    }
    ui::PrintSuccess("Uploaded \"{}\" ({})", file->filename, formatOrgFileSize(file->file_size));
    file_id = file->id;
    // Marks that this run created the file, which decides whether a failure below has to mention
    // it.
    uploaded = true;
  }

  ui::StartSpinner("Attaching StoreKit config...");
  // Both ways of getting a file meet here: mode "file" goes with the ID found above.
  // storeKitDisable uses the same request with mode "disabled" and no file.
  auto ref = scope.families->remoteBuilds.UpsertStoreKitConfigRef(
      ctx, api::StoreKitConfigRefUpsertRequest{scope.type, scope.id, "file", file_id});
  ui::StopSpinner();
  if (!ref.ok()) {
    ui::PrintError("Failed to attach StoreKit config: {}", ref.error().text());
    // Nothing removes the uploaded file when attaching fails, so the user is told its ID and can
    // reuse or delete it. A file named with --file-id existed before this run and needs no such
    // hint.
    if (uploaded) {
      ui::PrintDim("  File was uploaded (ID: {}); reuse it with --file-id or remove it with {}.",
                   file_id,
                   base::ShellCommandInText(
                       base::ShownCommand::Of("tamso", "file", "delete", file_id), '`'));
    }
    return ref.error();
  }
  // The ID stands in for the name when the answer carries no result or no file name.
  std::string shown = file_id;
  if (ref->result && ref->result->filename) shown = *ref->result->filename;
  ui::PrintSuccess("StoreKit config \"{}\" attached to {}", shown, scope.label);
  return base::Ok();
}

// The document of `show`: members in this order, nulls where unknown.
struct storeKitShowOutput {
  std::string scope_type;
  std::string scope_id;
  // Tells whether an explicit setting exists, not whether StoreKit is on: it is also true when the
  // mode is "disabled".
  bool configured = false;
  std::optional<std::string> mode;
  std::optional<std::string> file_id;
  std::optional<std::string> filename;
};
TAMSO_JSON_RECORD(storeKitShowOutput) {
  field("scope_type", &Self::scope_type);
  field("scope_id", &Self::scope_id);
  field("configured", &Self::configured);
  // Mode, file ID and file name can be absent, so they are marked nullable, unlike the scope and
  // `configured`.
  field("mode", &Self::mode, kNullable);
  field("file_id", &Self::file_id, kNullable);
  field("filename", &Self::filename, kNullable);
}

// The initializer sets the first three members and leaves the optional ones empty. Without a ref
// the document therefore has `configured` false and no mode, file ID or file name.
storeKitShowOutput storeKitShowJSON(const storeKitScope& scope,
                                    const std::optional<api::StoreKitConfigRef>& ref) {
  storeKitShowOutput doc{scope.type, scope.id, ref.has_value()};
  if (ref) {
    doc.mode = ref->mode;
    doc.file_id = ref->file_id;
    doc.filename = ref->filename;
  }
  return doc;
}

base::Status storeKitShow(const cli::Command& cmd, const storeKitScope& scope) {
  const bool json = rootFlags(cmd).json;
  // No spinner runs around this request, unlike in the commands that alter the setting.
  auto answer =
      scope.families->remoteBuilds.GetStoreKitConfigRef(cmd.Context(), scope.type, scope.id);
  if (!answer.ok()) {
    ui::PrintError("Failed to read StoreKit config: {}", answer.error().text());
    return answer.error();
  }
  // A request that succeeds with an empty result means that nothing is set on this scope. That is
  // a normal answer and ends with Ok, in JSON as well as in text.
  const std::optional<api::StoreKitConfigRef>& ref = answer->result;
  if (json) return encodeRecordJSON(storeKitShowJSON(scope, ref));
  if (!ref) {
    ui::PrintInfo("No explicit StoreKit config on {} (inherits default).", scope.label);
  } else if (ref->mode == "file") {
    // A "file" setting may come without a file name or ID; the name then gets a placeholder, and
    // the ID line is left out.
    ui::PrintInfo("StoreKit config on {}: {}", scope.label,
                  ref->filename ? *ref->filename : std::string("(unknown file)"));
    if (ref->file_id) ui::PrintDim("  File ID: {}", *ref->file_id);
  } else if (ref->mode == "disabled") {
    ui::PrintInfo("StoreKit is explicitly disabled on {}.", scope.label);
  } else {
    // A mode not handled above is shown as received, so the command still gives an answer for it.
    ui::PrintInfo("StoreKit config on {}: mode={}", scope.label, ref->mode);
  }
  return base::Ok();
}

// Stores an explicit "disabled" setting instead of deleting the existing one, since deleting would
// let the default apply again. The empty braces leave the file of the request unset.
base::Status storeKitDisable(const cli::Command& cmd, const storeKitScope& scope) {
  ui::StartSpinner("Disabling StoreKit config...");
  auto ref = scope.families->remoteBuilds.UpsertStoreKitConfigRef(
      cmd.Context(), api::StoreKitConfigRefUpsertRequest{scope.type, scope.id, "disabled", {}});
  ui::StopSpinner();
  if (!ref.ok()) {
    ui::PrintError("Failed to disable StoreKit config: {}", ref.error().text());
    return ref.error();
  }
  ui::PrintSuccess("StoreKit explicitly disabled on {}", scope.label);
  return base::Ok();
}

// Deletes the setting itself, so a later `show` finds no ref and reports that the scope inherits
// the default. This is what sets it apart from storeKitDisable, which leaves a setting behind.
base::Status storeKitClear(const cli::Command& cmd, const storeKitScope& scope) {
  ui::StartSpinner("Clearing StoreKit config...");
  base::Status cleared =
      scope.families->remoteBuilds.DeleteStoreKitConfigRef(cmd.Context(), scope.type, scope.id);
  ui::StopSpinner();
  if (!cleared.ok()) {
    ui::PrintError("Failed to clear StoreKit config: {}", cleared.error().text());
    return cleared.error();
  }
  ui::PrintSuccess("Cleared StoreKit config on {} (inherits default)", scope.label);
  return base::Ok();
}

// Returned without being printed here, unlike the failed checks inside storeKitSet.
base::Status noFileGiven() {
  return base::Error("provide a .storekit file path or --file-id");
}

// The command accepts one or two arguments, so the path may be missing and is then empty, the
// value storeKitSet takes as not given.
base::Status runTestStoreKitSet(cli::Command& cmd, const std::vector<std::string>& args,
                                const storeKitSetOptions& opts) {
  const std::string path = args.size() > 1 ? args[1] : "";
  // Comes before the scope is resolved, so a command without any file makes no lookup of the test.
  if (path.empty() && opts.file_id.empty()) return noFileGiven();
  storeKitScope scope = TAMSO_TRY(testStoreKitScope(cmd, args.at(0), testAccess::change));
  return storeKitSet(cmd, scope, path, opts.file_id);
}
base::Status runTestStoreKitShow(cli::Command& cmd, const std::vector<std::string>& args) {
  // A scope that cannot be resolved returns its error from this handler, and storeKitShow is not
  // entered. The other short handlers work the same way.
  return storeKitShow(cmd, TAMSO_TRY(testStoreKitScope(cmd, args.at(0), testAccess::read)));
}
base::Status runTestStoreKitDisable(cli::Command& cmd, const std::vector<std::string>& args) {
  return storeKitDisable(cmd, TAMSO_TRY(testStoreKitScope(cmd, args.at(0), testAccess::change)));
}
base::Status runTestStoreKitClear(cli::Command& cmd, const std::vector<std::string>& args) {
  return storeKitClear(cmd, TAMSO_TRY(testStoreKitScope(cmd, args.at(0), testAccess::change)));
}

// Follows the same steps as runTestStoreKitSet, but the scope lookup for an app takes no access
// level.
base::Status runAppStoreKitSet(cli::Command& cmd, const std::vector<std::string>& args,
                               const storeKitSetOptions& opts) {
  const std::string path = args.size() > 1 ? args[1] : "";
  if (path.empty() && opts.file_id.empty()) return noFileGiven();
  storeKitScope scope = TAMSO_TRY(appStoreKitScope(cmd, args.at(0)));
  return storeKitSet(cmd, scope, path, opts.file_id);
}
base::Status runAppStoreKitShow(cli::Command& cmd, const std::vector<std::string>& args) {
  return storeKitShow(cmd, TAMSO_TRY(appStoreKitScope(cmd, args.at(0))));
}
base::Status runAppStoreKitDisable(cli::Command& cmd, const std::vector<std::string>& args) {
  return storeKitDisable(cmd, TAMSO_TRY(appStoreKitScope(cmd, args.at(0))));
}
base::Status runAppStoreKitClear(cli::Command& cmd, const std::vector<std::string>& args) {
  return storeKitClear(cmd, TAMSO_TRY(appStoreKitScope(cmd, args.at(0))));
}

// The wording in which the two families differ; everything else about their commands is built once
// in storeKitFamily.
struct familyTexts {
  std::string noun;  // "app" or "test"
  std::string group_short;
  std::string clear_short;
  std::string long_help;
  std::string example;
};

using storeKitSetHandler = base::Status (*)(cli::Command&, const std::vector<std::string>&,
                                            const storeKitSetOptions&);

// `set` is a plain function pointer because its options are still to be bound by withOptions; the
// other three already have the form of a handler and are moved into their commands.
std::unique_ptr<cli::Command> storeKitFamily(const familyTexts& t, storeKitSetHandler set,
                                             cli::Handler show, cli::Handler disable,
                                             cli::Handler clear) {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "storekit",
      .short_help = t.group_short,
      .long_help = t.long_help,
      .example = t.example,
  });
  // With the noun "test" this gives "<test-name|id>", used in the usage line of each subcommand.
  const std::string ref = "<" + t.noun + "-name|id>";
  // The handler and the --file-id flag must refer to this one object: the flag writes into it
  // during parsing and the handler reads it afterwards. Shared ownership keeps it alive after this
  // function returns.
  auto set_opts = std::make_shared<storeKitSetOptions>();
  auto set_cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "set " + ref + " [file.storekit]",
      .short_help = "Upload and attach a .storekit config to " +
                    std::string(t.noun == "app" ? "an " : "a ") + t.noun,
      .args = cli::RangeArgs(1, 2),
      .run = withOptions(set_opts, set),
  });
  set_cmd->Flags().String(
      "file-id", "",
      "Attach an already-uploaded org file by name or ID instead of uploading a local file",
      &set_opts->file_id);
  // The flag has to be registered before this line, as set_cmd is empty once the parent has taken
  // it over.
  cmd->AddCommand(std::move(set_cmd));
  // Gives "an app" or "a test" in the help lines below.
  const std::string article = t.noun == "app" ? "an " : "a ";
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "show " + ref,
      .short_help = "Show the StoreKit config attached to " + article + t.noun,
      .args = cli::ExactArgs(1),
      .run = std::move(show),
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "disable " + ref,
      .short_help = "Explicitly disable StoreKit for " + article + t.noun,
      .args = cli::ExactArgs(1),
      .run = std::move(disable),
  }));
  cmd->AddCommand(std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "clear " + ref,
      .short_help = t.clear_short,
      .args = cli::ExactArgs(1),
      .run = std::move(clear),
  }));
  return cmd;
}

// Shared by both families. The callers wrap the text before it in std::string, because two
// character arrays cannot be joined with +.
constexpr char kScopesHelp[] =
    "An app's StoreKit config is the default for every iOS test that runs against the\n"
    "app; a test's own config overrides it. `disable` turns StoreKit off explicitly\n"
    "(even when the app sets a default); `clear` removes the explicit setting so that\n"
    "the default applies again.";

}  // namespace

// The texts and the four handlers must belong to the same noun, since storeKitFamily does not
// check that they match. The second example passes a file name to --file-id, which works because
// the value is resolved by name or ID.
std::unique_ptr<cli::Command> newTestStoreKitCmd() {
  return storeKitFamily(
      {.noun = "test",
       .group_short = "Manage the iOS StoreKit config attached to a test",
       .clear_short = "Remove the StoreKit config from a test (inherit app default)",
       .long_help =
           std::string("Manage the iOS StoreKit config attached to a test.\n\n") + kScopesHelp,
       .example = "  tamso test storekit set login-flow Products.storekit\n"
                  "  tamso test storekit set login-flow --file-id Products.storekit\n"
                  "  tamso test storekit show login-flow\n"
                  "  tamso test storekit disable login-flow\n"
                  "  tamso test storekit clear login-flow"},
      runTestStoreKitSet, runTestStoreKitShow, runTestStoreKitDisable, runTestStoreKitClear);
}

// Only the wording and the scope lookup differ from the test family; both end in the same shared
// functions, so a change to one of those affects both commands.
std::unique_ptr<cli::Command> newAppStoreKitCmd() {
  return storeKitFamily(
      {.noun = "app",
       .group_short = "Manage the iOS StoreKit config attached to an app",
       .clear_short = "Remove the StoreKit config from an app",
       .long_help =
           std::string("Manage the iOS StoreKit config attached to an app.\n\n") + kScopesHelp,
       .example = "  tamso app storekit set MyApp Products.storekit\n"
                  "  tamso app storekit set MyApp --file-id Products.storekit\n"
                  "  tamso app storekit show MyApp\n"
                  "  tamso app storekit disable MyApp\n"
                  "  tamso app storekit clear MyApp"},
      runAppStoreKitSet, runAppStoreKitShow, runAppStoreKitDisable, runAppStoreKitClear);
}

}  // namespace tamso::cmd
