// The test detail's rename overlay: the name rules, the preview, the plan of
// the local file changes, the rename command and the overlay's keys and
// drawing.
#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "api/listing_walks.h"
#include "api/tests.h"
#include "api/tests_service.h"
#include "base/gotext.h"
#include "base/text.h"
#include "base/text_split.h"
#include "config/local_tests.h"
#include "sync/sync.h"
#include "tui/hub.h"
#include "tui/key_help.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "tui/test_project.h"
#include "ui/terminal_text.h"
#include "util/filename.h"

namespace tamso::tui {

namespace term = platform::term;
using platform::term::KeyMsg;

namespace {

// Compared with size(), so it counts bytes: a name of 65 two-byte letters is 130 bytes and is
// refused.
constexpr size_t kMaxResourceNameBytes = 128;

// Names that no file of that name may have on every system the project's
// files travel to.
bool isDeviceName(std::string_view name) {
  // std::less<> lets the set be searched with a string_view, without building a string for each
  // lookup.
  static const std::set<std::string, std::less<>> devices = {
      "con",  "prn",  "aux",  "nul",  "com1", "com2", "com3", "com4", "com5", "com6", "com7",
      "com8", "com9", "lpt1", "lpt2", "lpt3", "lpt4", "lpt5", "lpt6", "lpt7", "lpt8", "lpt9"};
  // Has to stay alive as a named string, since stem below is a view into it.
  std::string lower = base::text::ToLower(base::text::TrimSpace(name));
  // "con.txt" and "con " name the device too.
  size_t dot = lower.find('.');
  // Without a dot, find gives npos and substr keeps the whole name. "CON .txt" comes down to "con"
  // and is refused, while "console" and "com10" are compared whole and pass.
  std::string_view stem = base::text::TrimSpace(std::string_view(lower).substr(0, dot));
  return devices.count(stem) > 0;
}

// What a rename does to the project's local test files, worked out before
// anything changes.
struct testRenamePlan {
  // Keyed by alias, which is also the file's name without ".yaml". The map is moved here from the
  // loaded project.
  std::map<std::string, config::LocalTest> LocalTests;
  std::string TestsDir;
  // The alias linked to the test before the rename; empty when no local test is linked to it.
  std::string AliasToRename;
  bool ApplyLocalAliasRename = false;
  // The alias of the file whose content will be saved; empty when the test has no local file, and
  // ApplyLocalFileChanges is then false.
  std::string LocalAlias;
  bool ApplyLocalFileChanges = false;
  // Where that content goes. When it equals LocalAlias the file is rewritten in place and nothing
  // is removed.
  std::string DestFileAlias;
};

}  // namespace

// Returns the first broken rule, or nullopt for a usable name. It doesn't trim, so callers pass a
// trimmed name. The rules are strict because the name may become a file name in the tests
// directory.
std::optional<base::Error> validateTUIResourceName(std::string_view name, std::string_view kind) {
  std::string k(kind);
  if (name.empty()) return base::Error(k + " name cannot be empty");
  if (name.size() > kMaxResourceNameBytes) {
    return base::Error(
        fmt::format("{} name too long ({} chars, max {})", k, name.size(), kMaxResourceNameBytes));
  }
  if (name.find('/') != std::string_view::npos || name.find('\\') != std::string_view::npos) {
    return base::Error(k +
                       " name cannot contain path separators; use a plain name (e.g. "
                       "'login-flow')");
  }
  std::string lower = base::text::ToLower(name);
  // ".yaml" is added when the file path is built, so a name with its own extension would end up
  // with two. The test runs on the lower case form, so "Login.YAML" is refused as well.
  for (std::string_view ext : {".yaml", ".yml", ".json"}) {
    if (lower.ends_with(ext)) {
      return base::Error(k + " name should not include a file extension (got " + base::Quote(name) +
                         ")");
    }
  }
  // The sanitized form is looked up, so a name that merely turns into a reserved word once made
  // fit for a file is refused too.
  if (reservedTUIResourceNames().count(util::SanitizeForFilename(name))) {
    return base::Error(base::Quote(name) + " is a reserved command name and cannot be used as a " +
                       k + " name");
  }
  if (isDeviceName(name)) {
    return base::Error(base::Quote(name) + " is a reserved device name and cannot be used as a " +
                       k + " name");
  }
  return std::nullopt;
}

// Builds text alone and checks nothing. "login" to "sign-in" gives "Remote: login -> sign-in";
// renderTestRenameOverlay later splits the text at its line breaks.
std::string buildTestRenamePreview(std::string_view oldName, std::string_view newName) {
  std::string first;
  if (oldName.empty()) {
    first = "Remote: -> " + std::string(newName);
  } else if (oldName == newName) {
    first = "Remote: already named " + std::string(newName);
  } else {
    first = "Remote: " + std::string(oldName) + " -> " + std::string(newName);
  }
  return first +
         "\nLocal alias/file updates: applied when mappings are unambiguous.\n"
         "Conflicts are blocked to avoid overwriting another test.";
}

std::vector<std::string> aliasesForRemoteIDTUI(
    const std::map<std::string, std::string>& testAliases, const std::string& testID) {
  std::vector<std::string> out;
  for (const auto& [alias, id] : testAliases) {
    if (id == testID) out.push_back(alias);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Compares IDs exactly, so an empty testID would match each local test that isn't linked. Callers
// need a real ID.
std::vector<std::string> localAliasesForRemoteIDTUI(
    const std::map<std::string, config::LocalTest>& localTests, const std::string& testID) {
  std::vector<std::string> out;
  for (const auto& [alias, test] : localTests) {
    if (test.Meta.RemoteID == testID) out.push_back(alias);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Gives the alias and whether the choice was ambiguous. Say "a" and "b" both point to the test: an
// old name of "a" picks "a", while an old name of "c" decides nothing and gives an empty alias
// with true. No alias at all gives an empty one with false, which isn't an error.
std::pair<std::string, bool> chooseAliasForTestRenameTUI(
    const std::map<std::string, std::string>& testAliases, const std::string& oldNameOrID,
    const std::string& remoteName, const std::string& testID) {
  if (testAliases.empty()) return {"", false};
  for (const std::string& candidate : {oldNameOrID, remoteName}) {
    auto it = testAliases.find(candidate);
    // A matching name isn't enough: the alias must point to this test, or a different test that
    // happens to bear the name would be renamed.
    if (it != testAliases.end() && it->second == testID) return {candidate, false};
  }
  std::vector<std::string> aliases = aliasesForRemoteIDTUI(testAliases, testID);
  if (aliases.empty()) return {"", false};
  if (aliases.size() == 1) return {aliases.front(), false};
  return {"", true};
}

// Tries the alias chosen before, then the two names, then any file linked to the test's ID. The
// second value is true when several files are left to choose from; the first of them is still
// returned, so a caller has to look at the flag before using it.
std::pair<std::string, bool> chooseLocalFileForTestRenameTUI(
    const std::map<std::string, config::LocalTest>& localTests, const std::string& aliasToRename,
    const std::string& oldNameOrID, const std::string& remoteName, const std::string& testID) {
  if (localTests.empty()) return {"", false};
  if (!aliasToRename.empty()) {
    auto it = localTests.find(aliasToRename);
    // A file under the chosen alias is accepted without a remote ID too. The name candidates below
    // lack that allowance, since a shared name alone doesn't tie a file to the test.
    if (it != localTests.end() &&
        (it->second.Meta.RemoteID.empty() || it->second.Meta.RemoteID == testID))
      return {aliasToRename, false};
  }
  for (const std::string& candidate : {oldNameOrID, remoteName}) {
    if (candidate.empty()) continue;
    auto it = localTests.find(candidate);
    if (it != localTests.end() && it->second.Meta.RemoteID == testID) return {candidate, false};
  }
  std::vector<std::string> aliases = localAliasesForRemoteIDTUI(localTests, testID);
  if (aliases.empty()) return {"", false};
  return {aliases.front(), aliases.size() > 1};
}

namespace {

// Works out the changes and refuses the doubtful cases without writing anything, so renameTestCmd
// can run it before the remote is touched. It empties project.local, but the file lock stays in
// project, which the caller has to keep.
base::Result<testRenamePlan> buildTestRenamePlan(projectTests& project, const std::string& testID,
                                                 const std::string& oldNameOrID,
                                                 const std::string& remoteName,
                                                 const std::string& newName) {
  testRenamePlan plan;
  plan.TestsDir = project.tests_dir;
  plan.LocalTests = std::move(project.local);
  std::map<std::string, std::string> aliases;
  for (const auto& [alias, test] : plan.LocalTests) {
    // Tests without a remote ID are left out, so they can't be taken for an alias of this test.
    if (!test.Meta.RemoteID.empty()) aliases[alias] = test.Meta.RemoteID;
  }
  auto [alias_to_rename, ambiguous_alias] =
      chooseAliasForTestRenameTUI(aliases, oldNameOrID, remoteName, testID);
  if (ambiguous_alias) {
    // With several candidates the rename stops and names them, rather than picking a file by its
    // place in the alphabet.
    return base::Error("multiple local aliases map to this test (" +
                       base::text::Join(aliasesForRemoteIDTUI(aliases, testID), ", ") + ")");
  }
  auto [local_alias, ambiguous_file] = chooseLocalFileForTestRenameTUI(
      plan.LocalTests, alias_to_rename, oldNameOrID, remoteName, testID);
  if (ambiguous_file) {
    return base::Error("multiple local files map to this test (" +
                       base::text::Join(localAliasesForRemoteIDTUI(plan.LocalTests, testID), ", ") +
                       ")");
  }
  plan.AliasToRename = alias_to_rename;
  // False when the alias already bears the new name, in which case the file is updated where it
  // is.
  plan.ApplyLocalAliasRename = !alias_to_rename.empty() && alias_to_rename != newName;
  plan.LocalAlias = local_alias;
  plan.ApplyLocalFileChanges = !local_alias.empty();
  if (plan.ApplyLocalAliasRename) {
    auto clash = plan.LocalTests.find(newName);
    // Stops when the new alias is linked to another test. An unlinked test under that name passes
    // here, but is refused below if the file would have to move there.
    if (clash != plan.LocalTests.end() && !clash->second.Meta.RemoteID.empty() &&
        clash->second.Meta.RemoteID != testID) {
      return base::Error("local alias " + base::Quote(newName) +
                         " already points to a different test (" + clash->second.Meta.RemoteID +
                         ")");
    }
  }
  // For a file "login" renamed to "sign-in", AliasToRename is "login" and the destination
  // "sign-in". If the file is already called "sign-in", no alias rename applies and the
  // destination stays LocalAlias.
  plan.DestFileAlias =
      plan.ApplyLocalFileChanges && (plan.ApplyLocalAliasRename || plan.AliasToRename.empty())
          ? newName
          : plan.LocalAlias;
  if (plan.ApplyLocalFileChanges && !plan.DestFileAlias.empty() &&
      plan.DestFileAlias != plan.LocalAlias) {
    auto clash = plan.LocalTests.find(plan.DestFileAlias);
    // A local test at the destination has to carry this test's ID. An unlinked one has an empty
    // ID, which differs, so it blocks the move and isn't overwritten.
    if (clash != plan.LocalTests.end() && clash->second.Meta.RemoteID != testID) {
      return base::Error("local file already exists for " + base::Quote(plan.DestFileAlias) +
                         " at .tamso/tests/" + plan.DestFileAlias + ".yaml");
    }
    // The new file must name a plain file inside the tests directory.
    if (auto safe = util::SafeTestPath(plan.TestsDir, plan.DestFileAlias); !safe.ok()) {
      return safe.error();
    }
  }
  return plan;
}

}  // namespace

// The order is the point: checks, lock, plan and name lookup all come before the remote update, so
// a refusal there leaves both sides as they were. After the update a local failure no longer fails
// the command and becomes a warning in the summary.
Cmd renameTestCmd(std::shared_ptr<const HubServices> services, std::string newName,
                  std::shared_ptr<const api::Families> client, std::string testID,
                  std::string oldName) {
  return [services = std::move(services), newName = std::move(newName), client = std::move(client),
          testID = std::move(testID),
          oldName = std::move(oldName)](const base::Context& parent) -> term_msg {
    auto deadline = base::WithTimeout(parent, std::chrono::seconds(20));
    const base::Context& ctx = deadline.first;
    const base::CancelFunc& cancel = deadline.second;
    // Sets ForID on each failure, because updateTestDetailMessage needs it to release the test
    // from busyTests. ID stays empty.
    auto fail = [&](base::Error err) -> term_msg {
      cancel();
      TestRenamedMsg msg;
      msg.Err = std::move(err);
      msg.ForID = testID;
      return msg;
    };
    std::string name(base::text::TrimSpace(newName));
    if (auto invalid = validateTUIResourceName(name, "test")) return fail(*invalid);
    // The test files are held from before the test is read until the renamed
    // file is saved; unreadable local tests count as none.
    auto project =
        loadProjectTestsToWrite(ctx, *services, /*require_local=*/false, std::chrono::seconds(10));
    if (!project.ok()) return fail(project.error());
    // Read again rather than taken from the screen, so the plan uses the present remote name and
    // the update carries the present version.
    auto remote = client->tests.GetTest(ctx, testID);
    if (!remote.ok()) return fail(base::Error::Wrap("failed to load test", remote.error()));
    const std::string remote_name = remote->name;
    auto planned = buildTestRenamePlan(*project, testID, oldName, remote_name, name);
    if (!planned.ok()) return fail(planned.error());
    testRenamePlan& plan = *planned;
    // This check is a help and not a condition: if the listing fails, the rename goes on without
    // it. A test of the same name with this test's own ID isn't a clash.
    if (auto listed = api::Whole(api::WalkOrgTests(client->tests, ctx, 200)); listed.ok()) {
      for (const api::SimpleTest& other : *listed) {
        if (other.id != testID && other.name == name) {
          return fail(base::Error("a different test already uses name " + base::Quote(name) +
                                  " (id: " + other.id + ")"));
        }
      }
    }
    std::vector<std::string> lines;
    sync::RemoteRename renamed{.TestID = testID, .NewName = name, .ReadVersion = remote->version};
    // With the name already in place no update is sent, but the local steps still run. A rename
    // whose local part failed can thus be repeated to bring the file into line.
    if (remote_name == name) {
      lines.push_back("Remote test is already named " + base::Quote(name));
    } else {
      api::UpdateTestRequest req;
      req.TestID = testID;
      req.name = name;
      // Ties the update to the version read above, so the service can tell when the test has
      // changed in between.
      req.expected_version = remote->version;
      auto updated = client->tests.UpdateTest(ctx, req);
      if (!updated.ok()) {
        return fail(base::Error::Wrap("failed to rename test on remote", updated.error()));
      }
      // Both the version read and the one answered go to SaveRenamedLocalTest. When no update was
      // sent, AnsweredVersion keeps its default.
      renamed.AnsweredVersion = updated->version;
      lines.push_back("Remote renamed: " + remote_name + " -> " + name);
    }
    // The requests are over, and the file steps below don't use ctx, so the deadline can end here.
    cancel();
    if (plan.ApplyLocalAliasRename) {
      lines.push_back("Updated local alias: " + plan.AliasToRename + " -> " + name);
    }
    std::string warning;
    auto local = plan.LocalTests.find(plan.LocalAlias);
    // A test without a local file skips all of this; its rename is complete on the remote alone.
    if (plan.ApplyLocalFileChanges && local != plan.LocalTests.end()) {
      std::string old_path = base::text::JoinPath(plan.TestsDir, plan.LocalAlias + ".yaml");
      std::string new_path = base::text::JoinPath(plan.TestsDir, plan.DestFileAlias + ".yaml");
      // The error_code forms of the filesystem calls are used so that a failure ends in the
      // warning and doesn't throw out of the command.
      std::error_code ec;
      std::filesystem::create_directories(plan.TestsDir, ec);
      // Each condition of this chain performs a step and is reached only if the one before it
      // succeeded: make the directory, save, read back, remove. A failure therefore stops before
      // the old file is removed.
      if (ec) {
        warning = "failed to prepare .tamso/tests directory: " + ec.message();
      } else if (auto saved =
                     sync::SaveRenamedLocalTest(old_path, new_path, local->second, renamed);
                 !saved.ok()) {
        warning = "failed to save local test file: " + saved.error().text();
      } else if (new_path == old_path) {
        // This case has to come before the removal, because with equal paths the removal would
        // delete the file just saved.
        lines.push_back("Updated local test metadata name");
      } else if (auto back = config::LoadLocalTest(new_path);
                 !back.ok() || back->Test != saved->Test ||
                 back->Meta.RemoteID != saved->Meta.RemoteID) {
        // The old file goes only once the new one reads back as written.
        warning = "failed to read back local test file " + new_path + ": " +
                  (back.ok() ? std::string("its content differs") : back.error().text());
      } else if (!std::filesystem::remove(old_path, ec) && ec) {
        // remove also gives false when the old file is already gone, but then ec is clear and the
        // step counts as done.
        warning = "failed to remove old local file " + old_path + ": " + ec.message();
      } else {
        lines.push_back("Renamed local file: " + plan.LocalAlias + ".yaml -> " +
                        plan.DestFileAlias + ".yaml");
      }
    }
    // Tells the user that the project was looked at and had nothing to change, so a missing local
    // line isn't taken for an omission.
    if (!plan.ApplyLocalAliasRename && !plan.ApplyLocalFileChanges) {
      lines.push_back("Local mappings/files unchanged");
    }
    if (!warning.empty()) lines.push_back("Warning: " + warning);
    // Err stays unset, even with a warning in the summary, so the screen treats the rename as done
    // and takes over NewName.
    TestRenamedMsg msg{.OldName = remote_name,
                       .NewName = name,
                       .ID = testID,
                       .Summary = base::text::Join(lines, "\n"),
                       .ForID = testID};
    return msg;
  };
}

// --- The overlay ---

void resetTestRenameState(testScreensState& ts) {
  // Closes the overlay and empties its input. busyTests isn't touched, because a rename already
  // sent goes on and its entry is released when its answer arrives.
  ts.testRenameActive = false;
  ts.testRenameConfirm = false;
  ts.testRenameLoading = false;
  ts.testRenameTargetName.clear();
  ts.testRenamePreview.clear();
  ts.testRenameError.clear();
  ts.testRenameInput.Blur();
  ts.testRenameInput.Reset();
}

std::pair<hubModel, Cmd> handleTestRenameKey(const hubModel& model, const KeyMsg& key) {
  std::string k = key.key.String();
  hubModel m = model;
  auto& ts = m.testScreens;
  // This refers into m, so it can't be read once m has been moved into a result. Commands that
  // need the detail are built first.
  const std::shared_ptr<const TestDetail>& detail = ts.selectedTestDetail;
  // The overlay has two steps: while testRenameConfirm is false keys edit the name, and once it is
  // true they answer the question.
  if (!ts.testRenameConfirm) {
    if (k == "esc") {
      resetTestRenameState(m.testScreens);
      return {std::move(m), Cmd()};
    }
    if (k == "enter") {
      // The trimmed name is checked and stored, so " login " is previewed and renamed as "login".
      std::string name(base::text::TrimSpace(ts.testRenameInput.Value()));
      if (auto invalid = validateTUIResourceName(name, "test")) {
        ts.testRenameError = invalid->text();
        return {std::move(m), Cmd()};
      }
      ts.testRenameError.clear();
      // The confirmed name is kept apart from the input. The input loses its focus but not its
      // text, so "n" leads back to what was typed.
      ts.testRenameTargetName = name;
      ts.testRenamePreview = buildTestRenamePreview(detail ? detail->Name : "", name);
      ts.testRenameConfirm = true;
      ts.testRenameInput.Blur();
      return {std::move(m), Cmd()};
    }
    // Other keys belong to the input, and the old error goes away with them, since it spoke of the
    // name before this edit.
    Cmd cmd = ts.testRenameInput.Update(term_msg(key));
    ts.testRenameError.clear();
    return {std::move(m), std::move(cmd)};
  }
  // Moves m out, so it can be called once and its result has to be returned straight away.
  auto back_to_input = [&](std::string error) {
    ts.testRenameConfirm = false;
    ts.testRenameError = std::move(error);
    Cmd blink = ts.testRenameInput.Focus();
    return std::pair{std::move(m), std::move(blink)};
  };
  if (k == "n" || k == "N" || k == "esc") {
    // This doesn't stop a rename already sent. Its busyTests entry stays, so confirming again
    // before the answer arrives is met with the busy message.
    ts.testRenameLoading = false;
    return back_to_input("");
  }
  if (k != "y" && k != "Y") return {model, Cmd()};
  // A rename already on its way is not started twice.
  if (ts.testRenameLoading) return {model, Cmd()};
  if (!detail) return back_to_input("no test selected");
  if (!m.client) return back_to_input("not authenticated");
  if (auto invalid = validateTUIResourceName(ts.testRenameTargetName, "test")) {
    return back_to_input(invalid->text());
  }
  if (ts.busyTests.count(detail->ID)) {
    return back_to_input("Busy: a push, pull or rename of this test is already running");
  }
  // Taken in the same step that starts the command, and released by the TestRenamedMsg, whether it
  // reports success or failure.
  ts.busyTests.insert(detail->ID);
  ts.testRenameLoading = true;
  Cmd cmd = renameTestCmd(m.services, ts.testRenameTargetName, m.client, detail->ID, detail->Name);
  return {std::move(m), std::move(cmd)};
}

std::string renderTestRenameOverlay(const hubModel& model, int inner_w) {
  const auto& s = styles();
  const auto& ts = model.testScreens;
  std::string out = s.sectionStyle.Render("  RENAME TEST") + "\n";
  out += "  " + separator(std::max(inner_w, 0)) + "\n";
  // Tested before the confirmation, because testRenameConfirm stays true while the command runs
  // and the question would otherwise still be drawn.
  if (ts.testRenameLoading) return out + "  " + model.spinner.View() + " Renaming...\n";
  if (ts.testRenameConfirm) {
    if (!ts.testRenamePreview.empty()) {
      // The preview holds several lines, so it is split first and each line is cleaned and
      // indented by itself.
      for (std::string_view line : base::text::SplitLines(ts.testRenamePreview))
        out += "  " + s.normalStyle.Render(ui::StripToOneLine(line)) + "\n";
      out += "\n";
    }
    return out + "  " + s.warningStyle.Render("Apply rename? (y/n)") + "\n";
  }
  out += "  New name: " + ts.testRenameInput.View() + "\n";
  // Holds either a broken name rule or the reason the last attempt failed. It is drawn here alone,
  // which is why each failure leads back to the input step.
  if (!ts.testRenameError.empty()) {
    out += errorLines(ts.testRenameError, failureWindow(model.width));
  }
  return out + "\n" + keyHelp({{"enter", "preview"}, {"esc", "cancel"}}, model.width);
}

}  // namespace tamso::tui
