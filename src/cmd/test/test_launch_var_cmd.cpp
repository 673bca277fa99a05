// `test launch-var list|attach|detach|set`: which organisation launch
// variables a test carries. The attachment list is always written whole.
#include <fmt/format.h>

#include <algorithm>
#include <cstdio>
#include <iostream>

#include "api/test_variables_service.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "base/gotext.h"
#include "cmd/kit/services.h"
#include "cmd/test/test_settings.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// The ids the test carries now, in the service's order. Attach and detach start from this list,
// because a write replaces it as a whole.
base::Result<std::vector<std::string>> currentAttachmentIDs(const base::Context& ctx,
                                                            const api::TestVariablesService& client,
                                                            const std::string& test_id) {
  auto attached = client.ListTestLaunchEnvVarAttachments(ctx, test_id);
  if (!attached.ok()) return base::Error::Wrap("list attachments", attached.error());
  std::vector<std::string> ids;
  for (const api::OrgLaunchVariable& v : attached->result)
    ids.push_back(v.id);
  return ids;
}

// Each reference as an id: an id of the organisation as it is, else the id
// of the (last listed) variable with that key.
base::Result<std::vector<std::string>> resolveLaunchVarRefs(const base::Context& ctx,
                                                            const api::VariablesService& client,
                                                            const std::vector<std::string>& refs) {
  std::vector<std::string> ids;
  // Without references the organisation is not listed at all; `set` with only a test name comes
  // through here and gets an empty list.
  if (refs.empty()) return ids;
  auto listed = client.ListOrgLaunchVariables(ctx);
  if (!listed.ok()) return base::Error::Wrap("list org launch variables", listed.error());
  // One listing serves the whole loop. The first unknown reference fails the call, so the callers
  // return before they write anything.
  for (const std::string& ref : refs) {
    std::string id;
    for (const api::OrgLaunchVariable& v : listed->result) {
      if (v.id == ref) {
        id = v.id;
        break;
      }
    }
    // Keys are tried only after the full list had no such id, so an id wins over another
    // variable's equal key. With v1 and v2 both keyed API_URL, the reference v1 gives v1, while
    // API_URL gives v2 because this loop does not stop at a match.
    if (id.empty()) {
      for (const api::OrgLaunchVariable& v : listed->result) {
        if (v.key == ref) id = v.id;
      }
    }
    if (id.empty()) {
      return base::Error(fmt::format(
          "launch variable {} not found in this org (run `tamso global launch-var list` to see "
          "available)",
          base::Quote(ref)));
    }
    // Duplicates stay in: a key and the id of the same variable give that id twice.
    // mergeAttachmentIDs drops the repeat for attach and set, and detach is not affected by it.
    ids.push_back(std::move(id));
  }
  return ids;
}

// The given ids become the test's full attachment list, so an id left out is detached. An empty
// vector still goes out as a list and not as a null pointer, which is how `set` clears the test.
base::Status replaceAttachments(const base::Context& ctx, const testClient& tc,
                                const std::vector<std::string>& ids) {
  auto replaced = tc.families->testVariables.ReplaceTestLaunchEnvVarAttachments(ctx, tc.id, &ids);
  if (!replaced.ok()) return base::Error::Wrap("update attachments", replaced.error());
  return base::Ok();
}

// Drops the test's own name or id from the front. At least one argument must be there, since
// begin() + 1 on an empty vector is undefined; the argument counts set in newTestLaunchVarCmd see
// to that.
std::vector<std::string> refsAfterTest(const std::vector<std::string>& args) {
  return std::vector<std::string>(args.begin() + 1, args.end());
}

// The one handler here that asks for read access; the other three resolve the test for a change.
base::Status runTestLaunchVarList(cli::Command& cmd, const std::vector<std::string>& args) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, args.at(0), testAccess::read));
  auto attached = tc.families->testVariables.ListTestLaunchEnvVarAttachments(cmd.Context(), tc.id);
  if (!attached.ok()) return base::Error::Wrap("list attachments", attached.error());
  if (attached->result.empty()) {
    ui::PrintInfo("No launch variables attached to test {}", tc.id);
    return base::Ok();
  }
  for (const api::OrgLaunchVariable& v : attached->result) {
    // Keys are padded to 32 columns so the ids line up; a longer key is printed in full and pushes
    // its id to the right.
    ui::PrintPlain(fmt::format("  {:<32}  {}\n", v.key, v.id));
  }
  return base::Ok();
}

// Reads the present list, resolves the references and writes the union. Both lookups have to
// succeed before the write, or existing attachments would be missing from the replacement.
base::Status runTestLaunchVarAttach(cli::Command& cmd, const std::vector<std::string>& args) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, args.at(0), testAccess::change));
  const base::Context& ctx = cmd.Context();
  std::vector<std::string> current =
      TAMSO_TRY(currentAttachmentIDs(ctx, tc.families->testVariables, tc.id));
  std::vector<std::string> resolved =
      TAMSO_TRY(resolveLaunchVarRefs(ctx, tc.families->variables, refsAfterTest(args)));
  std::vector<std::string> merged = mergeAttachmentIDs(current, resolved);
  TAMSO_TRY(replaceAttachments(ctx, tc, merged));
  // The first number counts the references given, not the new attachments: attaching A and B to a
  // test that has A says 2 attached, 2 in total.
  ui::PrintSuccess("Attached {} variable(s); test now has {} attachment(s)", resolved.size(),
                   merged.size());
  return base::Ok();
}

base::Status runTestLaunchVarDetach(cli::Command& cmd, const std::vector<std::string>& args) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, args.at(0), testAccess::change));
  const base::Context& ctx = cmd.Context();
  std::vector<std::string> resolved =
      TAMSO_TRY(resolveLaunchVarRefs(ctx, tc.families->variables, refsAfterTest(args)));
  std::vector<std::string> current =
      TAMSO_TRY(currentAttachmentIDs(ctx, tc.families->testVariables, tc.id));
  // With a, b and c attached and b resolved, a and c remain in their order. A variable of the
  // organisation that is not attached removes nothing, and the unchanged list is written back.
  std::erase_if(current, [&](const std::string& id) {
    return std::find(resolved.begin(), resolved.end(), id) != resolved.end();
  });
  TAMSO_TRY(replaceAttachments(ctx, tc, current));
  ui::PrintSuccess("Detached {}; test now has {} attachment(s)", args.at(1), current.size());
  return base::Ok();
}

// Does not read the present attachments, as they are replaced whatever they are. The merge with an
// empty list is there to drop repeats, so `set login-flow A A` writes one id.
base::Status runTestLaunchVarSet(cli::Command& cmd, const std::vector<std::string>& args) {
  testClient tc = TAMSO_TRY(services(cmd).resolveTestClient(cmd, args.at(0), testAccess::change));
  const base::Context& ctx = cmd.Context();
  std::vector<std::string> resolved =
      TAMSO_TRY(resolveLaunchVarRefs(ctx, tc.families->variables, refsAfterTest(args)));
  std::vector<std::string> ids = mergeAttachmentIDs({}, resolved);
  TAMSO_TRY(replaceAttachments(ctx, tc, ids));
  ui::PrintSuccess("Test now has {} attachment(s)", ids.size());
  return base::Ok();
}

std::unique_ptr<cli::Command> launchVarLeaf(std::string use, std::string short_help,
                                            cli::PositionalArgs args, cli::Handler run) {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = std::move(use),
      .short_help = std::move(short_help),
      .args = std::move(args),
      .run = std::move(run),
  });
}

}  // namespace

// Order-preserving union: present ids keep their places, new ones follow, and a repeat in either
// list is dropped. For example a, b with b, c, c gives a, b, c. The linear search suits short
// lists.
std::vector<std::string> mergeAttachmentIDs(const std::vector<std::string>& current,
                                            const std::vector<std::string>& added) {
  std::vector<std::string> out;
  auto add = [&](const std::string& id) {
    if (std::find(out.begin(), out.end(), id) == out.end()) out.push_back(id);
  };
  for (const std::string& id : current)
    add(id);
  for (const std::string& id : added)
    add(id);
  return out;
}

// The argument counts carry rules the handlers rely on: `set` accepts a test alone, which clears
// it, while `detach` takes exactly one reference, the one its success message names.
std::unique_ptr<cli::Command> newTestLaunchVarCmd() {
  auto cmd = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "launch-var",
      .aliases = {"launch-vars", "launch-variable"},
      .short_help = "Attach/detach org launch variables to a test",
      .long_help = "Attach or detach organisation launch variables to a test. This changes only\n"
                   "which variables the test carries, never their values (those are managed with\n"
                   "`tamso global launch-var`).\n"
                   "\n"
                   "A variable is referenced by its key (for example API_URL) or its ID.",
      .example = "  tamso test launch-var list login-flow\n"
                 "  tamso test launch-var attach login-flow API_URL STAGING_TOKEN\n"
                 "  tamso test launch-var detach login-flow API_URL\n"
                 "  tamso test launch-var set login-flow API_URL   # replaces all attachments",
  });
  cmd->AddCommand(launchVarLeaf("list <test-name|id>", "List launch variables attached to a test",
                                cli::ExactArgs(1), runTestLaunchVarList));
  cmd->AddCommand(launchVarLeaf("attach <test-name|id> <key|id> [<key|id>...]",
                                "Attach one or more launch variables to a test",
                                cli::MinimumNArgs(2), runTestLaunchVarAttach));
  cmd->AddCommand(launchVarLeaf("detach <test-name|id> <key|id>",
                                "Detach a launch variable from a test", cli::ExactArgs(2),
                                runTestLaunchVarDetach));
  cmd->AddCommand(
      launchVarLeaf("set <test-name|id> [<key|id>...]",
                    "Replace the test's attachments with the given list (empty list clears)",
                    cli::MinimumNArgs(1), runTestLaunchVarSet));
  return cmd;
}

}  // namespace tamso::cmd
