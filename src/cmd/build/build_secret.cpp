// `tamso build secret set|list|delete`: the organisation's encrypted build
// secrets, kept by the service as launch variables marked secret. Values go
// from the user to the service only; they are never printed or stored here.
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "api/variables.h"
#include "api/variables_service.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "cmd/build/build_subcommands.h"
#include "cmd/build_start/build_settings.h"
#include "cmd/io/helpers.h"
#include "cmd/io/json_output.h"
#include "cmd/io/record_json.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/services.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Carries a secret from the command line to the organisation's launch variables and back out as
// metadata. Setting and deleting share one path: the name is checked, a client is obtained, and
// the current list is searched for that name, so a plain variable of the same name is refused
// before any change. Listing takes the same variables and keeps those marked secret. Results leave
// either as a JSON record or as ui lines, and neither form includes the value. The option structs
// are filled by flag parsing and read when a subcommand runs.
constexpr size_t kMaxSecretBytes = 524288;

// The flags of `build secret set` and `build secret delete`.
struct buildSecretSetOptions {
  // False means the value is asked for at the prompt; --stdin sets it.
  bool from_stdin = false;
};
struct buildSecretDeleteOptions {
  // Set by --force or -f; it skips the detach warning as well as the question.
  bool force = false;
};

// Surrounding blanks are trimmed before the check, so " API_KEY " is used as API_KEY. The error
// quotes the argument untrimmed, which lets the user see stray characters.
base::Result<std::string> checkedSecretName(const std::string& arg) {
  std::string name(base::text::TrimSpace(arg));
  if (!validVariableName(name)) {
    return base::Error(fmt::format(
        "invalid build secret name {}: name must match [A-Za-z_][A-Za-z0-9_]*", base::Quote(arg)));
  }
  return name;
}

// Both size checks use this text, so they read alike: 524288 / 1024 gives "512 KB".
std::string tooLarge() {
  return fmt::format("build secret value must be {} KB or smaller", kMaxSecretBytes / 1024);
}

// The newline has to go before the carriage return, so that "abc\r\n" becomes "abc". One ending at
// most is removed: "abc\n\n" keeps its first newline, and other white space stays because it may
// belong to the secret.
void dropLineEnding(std::string& value) {
  if (!value.empty() && value.back() == '\n') value.pop_back();
  if (!value.empty() && value.back() == '\r') value.pop_back();
}

// What --json shows of a secret: never its value.
struct buildSecretMetadataOutput {
  std::string name;
  std::string description;
  std::string updated_at;
  int64_t attached_test_count = 0;
};
TAMSO_JSON_RECORD(buildSecretMetadataOutput) {
  field("name", &Self::name);
  field("description", &Self::description, kOmitEmpty);
  field("updated_at", &Self::updated_at, kOmitEmpty);
  // Three of the four fields carry kOmitEmpty, so a reader of the document can count on the name
  // alone.
  field("attached_test_count", &Self::attached_test_count, kOmitEmpty);
}

struct buildSecretListOutput {
  std::vector<buildSecretMetadataOutput> secrets;
};
TAMSO_JSON_RECORD(buildSecretListOutput) {
  // Without kOmitEmpty the key stays in the document even when there are no secrets.
  field("secrets", &Self::secrets);
}

// The initialisers are positional and the first three are strings, so reordering the struct's
// fields would still compile but would swap values in the output. The variable's value is
// deliberately not among the copied fields.
buildSecretMetadataOutput buildSecretMetadata(const api::OrgLaunchVariable& v) {
  return {v.key, v.description, v.updated_at, v.attached_test_count};
}

// The root --json.
bool buildSecretJSONEnabled(const cli::Command& cmd) {
  return rootFlags(cmd).json;
}

// At most 512 KiB from the file descriptor, less one trailing line ending.
base::Result<std::string> readBuildSecretFromReader(int fd) {
  std::string value;
  char buf[65536];
  // The loop may collect one byte more than the limit. That extra byte is how an oversized value
  // is told from one that fits exactly, without reading the rest of the input.
  while (value.size() <= kMaxSecretBytes) {
    // Full reads ask for 65536 bytes; after eight of them 524288 bytes are held and the next
    // request is for 1 byte. End of input then means the value fits, while one more byte makes it
    // too large.
    const size_t want = std::min(sizeof buf, kMaxSecretBytes + 1 - value.size());
    ssize_t n = ::read(fd, buf, want);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so trying again loses nothing.
      if (errno == EINTR) continue;
      return base::Error::Wrap("failed to read build secret from stdin",
                               base::Error(std::strerror(errno)));
    }
    if (n == 0) break;
    // Appending by count keeps zero bytes inside the value.
    value.append(buf, static_cast<size_t>(n));
  }
  // The size is judged before the line ending is dropped, so the ending counts towards the limit.
  if (value.size() > kMaxSecretBytes) return base::Error(tooLarge());
  dropLineEnding(value);
  return value;
}

// From standard input or the masked prompt; never empty.
base::Result<std::string> readBuildSecretValue(const std::string& name, bool from_stdin) {
  std::string value;
  if (from_stdin) {
    value = TAMSO_TRY(readBuildSecretFromReader(STDIN_FILENO));
  } else {
    value = TAMSO_TRY(ui::PromptSecret(fmt::format("Value for {}:", name),
                                       "use --stdin to read the value from standard input"));
    // The typed value gets the same trimming as piped input, so both sources store the same bytes.
    dropLineEnding(value);
  }
  // This comes after the trimming, so input of a lone newline counts as empty.
  if (value.empty()) return base::Error("build secret value cannot be empty");
  // Piped input has passed this limit already; the check is for the prompt's answer.
  if (value.size() > kMaxSecretBytes) return base::Error(tooLarge());
  return value;
}

// Looks the name up by listing the variables and comparing keys exactly, case included. There are
// three outcomes: an error, an empty optional when nothing matches, or the matching secret, whose
// id the callers need for updating or deleting.
base::Result<std::optional<api::OrgLaunchVariable>> findBuildSecret(
    const cli::Command& cmd, const api::VariablesService& variables, const std::string& name) {
  auto listed = variables.ListOrgLaunchVariables(cmd.Context());
  if (!listed.ok()) {
    return base::Error::Wrap(fmt::format("failed to resolve build secret {}", base::Quote(name)),
                             listed.error());
  }
  for (const api::OrgLaunchVariable& v : listed->result) {
    if (v.key != name) continue;
    // A plain variable with this name is an error rather than "not found". Otherwise set would go
    // on to add a second variable under the name, and delete would report that nothing exists.
    if (!v.is_secret) {
      return base::Error(fmt::format(
          "{} exists as a non-secret launch variable; rename it or make it secret before using it "
          "as a build secret",
          base::Quote(name)));
    }
    // The result is a copy, because the list it comes from ends with this function.
    return std::optional<api::OrgLaunchVariable>(v);
  }
  return std::optional<api::OrgLaunchVariable>();
}

// Creates or updates, depending on what the lookup finds. The caller need not know whether the
// secret exists.
base::Status runBuildSecretSet(cli::Command& cmd, const std::vector<std::string>& args,
                               const buildSecretSetOptions& opts) {
  std::string name = TAMSO_TRY(checkedSecretName(args.at(0)));
  // The value is read before the client is obtained, so an empty or oversized value ends the
  // command before any request is sent.
  std::string value = TAMSO_TRY(readBuildSecretValue(name, opts.from_stdin));
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).buildSecretSetupClient(cmd));
  auto existing = TAMSO_TRY(findBuildSecret(cmd, *variables, name));
  api::OrgLaunchVariable stored;
  if (existing) {
    // The existing variable is addressed by id and gets the new value with the secret mark set;
    // the nullopt arguments carry no replacement for the other fields.
    auto updated = variables->UpdateOrgLaunchVariable(cmd.Context(), existing->id, std::nullopt,
                                                      value, std::nullopt, true);
    if (!updated.ok()) {
      return base::Error::Wrap(fmt::format("failed to update build secret {}", base::Quote(name)),
                               updated.error());
    }
    stored = updated->result;
  } else {
    auto added = variables->AddOrgLaunchVariable(cmd.Context(), name, value, std::nullopt, true);
    if (!added.ok()) {
      return base::Error::Wrap(fmt::format("failed to create build secret {}", base::Quote(name)),
                               added.error());
    }
    stored = added->result;
  }
  // What is shown comes from the service's answer, not from the arguments. With --json the record
  // replaces the success line.
  if (buildSecretJSONEnabled(cmd)) return encodeRecordJSON(buildSecretMetadata(stored));
  ui::PrintSuccess("Stored encrypted build secret '{}'", stored.key);
  return base::Ok();
}

base::Status runBuildSecretList(cli::Command& cmd, const std::vector<std::string>&) {
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).buildSecretSetupClient(cmd));
  auto listed = variables->ListOrgLaunchVariables(cmd.Context());
  if (!listed.ok()) return base::Error::Wrap("failed to list build secrets", listed.error());
  std::vector<api::OrgLaunchVariable> secrets;
  for (const api::OrgLaunchVariable& v : listed->result) {
    if (v.is_secret) secrets.push_back(v);
  }
  // Keys compare byte by byte, so upper case sorts before lower case: "Z" comes before "a".
  std::stable_sort(secrets.begin(), secrets.end(),
                   [](const auto& a, const auto& b) { return a.key < b.key; });
  // JSON is handled before the empty check, so a script gets a document with an empty list instead
  // of a sentence.
  if (buildSecretJSONEnabled(cmd)) {
    buildSecretListOutput out;
    for (const auto& s : secrets)
      out.secrets.push_back(buildSecretMetadata(s));
    return encodeRecordJSON(out);
  }
  if (secrets.empty()) {
    ui::PrintInfo("No encrypted build secrets found");
    return base::Ok();
  }
  ui::Table table = ui::NewTable({"NAME", "DESCRIPTION", "ATTACHED TESTS", "UPDATED"});
  for (const auto& s : secrets) {
    table.AddRow({s.key, s.description.empty() ? "-" : s.description,
                  std::to_string(s.attached_test_count),
                  s.updated_at.empty() ? "-" : s.updated_at});
  }
  table.Render();
  return base::Ok();
}

base::Status runBuildSecretDelete(cli::Command& cmd, const std::vector<std::string>& args,
                                  const buildSecretDeleteOptions& opts) {
  std::string name = TAMSO_TRY(checkedSecretName(args.at(0)));
  std::shared_ptr<const api::VariablesService> variables =
      TAMSO_TRY(services(cmd).buildSecretSetupClient(cmd));
  auto existing = TAMSO_TRY(findBuildSecret(cmd, *variables, name));
  // A missing secret is an error even with --force.
  if (!existing) return base::Error(fmt::format("build secret {} not found", base::Quote(name)));
  if (!opts.force) {
    if (existing->attached_test_count > 0) {
      ui::PrintWarning("Deleting this shared secret also detaches it from {} test(s)",
                       existing->attached_test_count);
    }
    bool yes = TAMSO_TRY(
        ui::PromptConfirm(fmt::format("Delete encrypted build secret {}?", base::Quote(name)),
                          false, kDeleteWithoutAsking));
    // Declining counts as a normal end: the status is Ok and no delete request is sent.
    if (!yes) {
      ui::PrintInfo("Cancelled");
      return base::Ok();
    }
  }
  auto deleted = variables->DeleteOrgLaunchVariable(cmd.Context(), existing->id);
  if (!deleted.ok()) {
    return base::Error::Wrap(fmt::format("failed to delete build secret {}", base::Quote(name)),
                             deleted.error());
  }
  if (buildSecretJSONEnabled(cmd)) return encodeRecordJSON(buildSecretMetadata(deleted->result));
  ui::PrintSuccess("Deleted encrypted build secret '{}'", name);
  // This count comes from the delete's answer; the one in the warning was read earlier, during the
  // lookup.
  if (deleted->detached_test_count > 0) {
    ui::PrintDim("Detached from {} test(s)", deleted->detached_test_count);
  }
  return base::Ok();
}

}  // namespace

// The flags write through raw pointers into the option structs, and the run functions execute
// after this function has returned. The shared pointers captured by the lambdas keep those structs
// alive until then.
std::unique_ptr<cli::Command> newBuildSecretCmd() {
  auto set_opts = std::make_shared<buildSecretSetOptions>();
  auto delete_opts = std::make_shared<buildSecretDeleteOptions>();
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "secret",
      .short_help = "Manage encrypted org build secrets",
      .long_help = "Manage encrypted secrets referenced by local and remote build configurations.\n"
                   "\n"
                   "Values are stored in Tamso's encrypted organization store; .tamso/config.yaml\n"
                   "contains the secret names only.",
  });
  auto set = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "set <NAME>",
      .short_help = "Create or update an encrypted build secret",
      .long_help = "Create or update an encrypted build secret.\n"
                   "\n"
                   "The value is read from a masked terminal prompt by default. Use --stdin in\n"
                   "non-interactive environments; it also keeps the value out of shell history.",
      .args = cli::ExactArgs(1),
      .run = [set_opts](cli::Command& cmd, const std::vector<std::string>& args) -> base::Status {
        // ExactArgs(1) makes sure that args.at(0) exists in the handler.
        return runBuildSecretSet(cmd, args, *set_opts);
      },
  });
  // The flag has to be added before the move below, which leaves set null.
  set->Flags().Bool("stdin", false, "Read the secret value from stdin", &set_opts->from_stdin);
  cmd->AddCommand(std::move(set));
  cmd->AddCommand(cli::CommandSpec{.use = "list",
                                   .short_help = "List encrypted build secret names",
                                   .args = cli::NoArgs(),
                                   .run = runBuildSecretList});
  auto del = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "delete <NAME>",
      .short_help = "Delete an encrypted build secret",
      .args = cli::ExactArgs(1),
      .run = [delete_opts](cli::Command& cmd, const std::vector<std::string>& args)
          -> base::Status { return runBuildSecretDelete(cmd, args, *delete_opts); },
  });
  del->Flags().Bool("force", false, "Skip confirmation prompt", &delete_opts->force).Short('f');
  cmd->AddCommand(std::move(del));
  return cmd;
}

}  // namespace tamso::cmd
