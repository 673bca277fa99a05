// The sync outcome as a JSON document and as the grouped text report.
#include <fmt/format.h>

#include <utility>

#include "base/json/record.h"
#include "base/text.h"
#include "cmd/test/sync_cmd.h"
#include "platform/term/width.h"
#include "ui/output.h"
#include "ui/terminal_text.h"

namespace tamso::cmd {

// The four lists are left out of the document when empty, yet their lengths still appear in
// summary, so a reader can tell an empty list by its zero count. Mode, dry_run and summary are
// written in each case.
TAMSO_JSON_RECORD(syncOutput) {
  field("mode", &Self::Mode);
  field("dry_run", &Self::DryRun);
  field("tests", &Self::Tests, kOmitEmpty);
  field("workflows", &Self::Workflows, kOmitEmpty);
  field("app_links", &Self::AppLinks, kOmitEmpty);
  field("hotreload_checks", &Self::HotReloadChecks, kOmitEmpty);
  field("summary", &Self::Summary);
}

namespace {

namespace term = platform::term;

constexpr int kNameColumn = 45;
// A group of up to 10 items is listed in full; a longer one shows its first 5. So 10 items give 10
// lines, and 11 give 5 lines and "... and 6 more".
constexpr size_t kGroupListLimit = 10;
constexpr size_t kGroupHead = 5;

struct syncGroupMeta {
  std::string icon;
  std::string label;
  // Not owned: points at one of the output kit's style objects, which must outlive the entry.
  const term::Style* style;
};

// Lines that also show in quiet mode.
void writeLine(std::string_view line) {
  std::string text(line);
  text += '\n';
  (void)ui::StderrW()->Write(text);
}

// The action decides first and the status is just a fallback. ("stale", "pull") shows "Pulled from
// remote", ("stale", "none") shows "Stale", and a pair known to neither, such as ("linked",
// "verify-link"), shows the raw "linked/verify-link".
syncGroupMeta syncGroupDisplay(const std::string& status, const std::string& action) {
  static const std::map<std::string, syncGroupMeta> by_action = {
      {"import", {"↓", "Imported from remote", &ui::SuccessStyle}},
      {"would-import", {"↓", "Remote only — would import", &ui::DimStyle}},
      {"pull", {"↓", "Pulled from remote", &ui::SuccessStyle}},
      {"would-pull", {"↓", "Would pull from remote", &ui::DimStyle}},
      {"push", {"↑", "Pushed to remote", &ui::SuccessStyle}},
      {"would-push", {"↑", "Would push to remote", &ui::DimStyle}},
      {"link", {"↔", "Linked to remote", &ui::SuccessStyle}},
      {"would-link", {"↔", "Name match — would link", &ui::WarningStyle}},
      {"skip-import", {"·", "Skipped import", &ui::DimStyle}},
      {"keep-local", {"●", "Local only", &ui::DimStyle}},
      {"detach", {"✗", "Detached", &ui::WarningStyle}},
      {"would-detach", {"✗", "Would detach", &ui::WarningStyle}},
      {"prune-all", {"✗", "Pruned", &ui::WarningStyle}},
      {"would-prune-all", {"✗", "Pruned", &ui::WarningStyle}},
      {"prune-alias", {"✗", "Alias pruned", &ui::WarningStyle}},
      {"would-prune-alias", {"✗", "Alias pruned", &ui::WarningStyle}},
  };
  if (auto it = by_action.find(action); it != by_action.end()) return it->second;
  if (status == "synced") return {"✓", "Synced", &ui::SuccessStyle};
  if (status == "warning") return {"⚠", "Warnings", &ui::WarningStyle};
  if (status == "stale") return {"⚠", "Stale", &ui::WarningStyle};
  if (status == "unconfirmed") return {"⚠", "Not confirmed as gone (kept)", &ui::WarningStyle};
  if (status == "conflict") return {"⚠", "Conflicts", &ui::WarningStyle};
  return {"·", status + "/" + action, &ui::DimStyle};
}

// Status and action; "unknown" and "none" when empty.
std::pair<std::string, std::string> groupKey(const sync::syncItem& item) {
  return {item.Status.empty() ? "unknown" : item.Status,
          item.Action.empty() ? "none" : item.Action};
}

void printSyncItemLine(const sync::syncItem& item) {
  // Cleaned before cutting and padding, so the column is measured on the text that is really
  // printed.
  std::string name = ui::TerminalSafeLine(item.Name);
  // Leaves 42 bytes for the name and 3 for the dots, which together fill the 45-byte column; the
  // limit counts bytes, not screen cells.
  name = platform::term::Cut(name, kNameColumn, kNameColumn - 3, "...",
                             platform::term::Measure::kBytes);
  std::string line = fmt::format("{:<{}}", name, kNameColumn);
  if (!item.ID.empty()) {
    // Eight bytes are enough to recognize an item; the full ID is in the JSON document.
    line += "  " + ui::TerminalSafeLine(item.ID.substr(0, std::min<size_t>(8, item.ID.size())));
  }
  if (!item.Error.empty()) {
    // An item with an error goes through PrintError with its message, instead of the dimmed line
    // used for the others.
    ui::PrintError("    {}  {}", line, item.Error);
  } else {
    writeLine("    " + ui::DimStyle.Render(line));
  }
}

void printSyncSection(const std::string& title, const std::vector<sync::syncItem>& items) {
  if (items.empty()) return;
  ui::Println();
  writeLine(ui::TitleStyle.Render(title) + " " +
            ui::AccentStyle.Render(fmt::format("({})", items.size())));
  // Groups by status and action, in the order of their first item.
  using groupKeyT = std::pair<std::string, std::string>;
  // A vector rather than a map, to keep first-seen order; the linear search suits a handful of
  // groups. The pointers refer into items, which must not change while the section is printed.
  std::vector<std::pair<groupKeyT, std::vector<const sync::syncItem*>>> groups;
  for (const sync::syncItem& item : items) {
    std::pair<std::string, std::string> key = groupKey(item);
    auto it =
        std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == key; });
    if (it == groups.end()) {
      groups.push_back({key, {}});
      // push_back may move the vector's storage and end the old iterator's validity, so it is
      // taken again from the new last element.
      it = std::prev(groups.end());
    }
    it->second.push_back(&item);
  }
  for (const auto& [key, members] : groups) {
    syncGroupMeta meta = syncGroupDisplay(key.first, key.second);
    writeLine(
        meta.style->Render(fmt::format("  {} {} ({})", meta.icon, meta.label, members.size())));
    const size_t shown = members.size() > kGroupListLimit ? kGroupHead : members.size();
    for (size_t i = 0; i < shown; ++i)
      printSyncItemLine(*members[i]);
    if (shown < members.size()) {
      writeLine(ui::DimStyle.Render(fmt::format("    ... and {} more", members.size() - shown)));
    }
  }
}

// Prints the test count even when it is zero, but an action or error line just when its count is
// above zero. Rows follow the order of the label list, not the map's key order.
void printSyncSummary(const std::map<std::string, int64_t>& summary) {
  static const std::vector<std::pair<std::string, std::string>> labels = {
      {"action_import", "Imported:"},
      {"action_would-import", "Would import:"},
      {"action_link", "Linked:"},
      {"action_would-link", "Would link:"},
      {"action_skip-import", "Skipped import:"},
      {"action_pull", "Pulled:"},
      {"action_would-pull", "Would pull:"},
      {"action_push", "Pushed:"},
      {"action_would-push", "Would push:"},
      {"action_keep-local", "Kept local:"},
      {"action_detach", "Detached:"},
      {"action_would-detach", "Would detach:"},
      {"action_prune-all", "Pruned:"},
      {"action_prune-alias", "Alias pruned:"},
      {"errors", "Errors:"},
  };
  // Looks up with find because the map is const; a key that was not counted reads as 0.
  auto count = [&](const std::string& key) -> int64_t {
    auto it = summary.find(key);
    return it == summary.end() ? 0 : it->second;
  };
  ui::Println();
  ui::PrintInfo("Summary");
  ui::PrintKeyValue("Tests:", std::to_string(count("tests")));
  for (const auto& [key, label] : labels) {
    if (int64_t n = count(key); n > 0) ui::PrintKeyValue(label, std::to_string(n));
  }
}

}  // namespace

// An item with status "linked" and action "verify-link" adds one to "status_linked" and one to
// "action_verify-link". Both the JSON document and the text summary take their numbers from this
// map.
std::map<std::string, int64_t> computeSyncSummary(const syncOutput& out) {
  // Counts under keys made from the items' statuses and actions: a map field
  // of the sync record.
  std::map<std::string, int64_t> summary;
  // The four lengths are set even when zero, so these keys are present in each summary.
  summary["tests"] = static_cast<int64_t>(out.Tests.size());
  summary["workflows"] = static_cast<int64_t>(out.Workflows.size());
  summary["app_links"] = static_cast<int64_t>(out.AppLinks.size());
  summary["hotreload_checks"] = static_cast<int64_t>(out.HotReloadChecks.size());
  for (const auto* list : {&out.Tests, &out.Workflows, &out.AppLinks, &out.HotReloadChecks}) {
    for (const sync::syncItem& item : *list) {
      std::string status(base::text::TrimSpace(item.Status));
      // An item whose status is blank after trimming counts in its list's length and nowhere else;
      // its action and error are not counted either.
      if (status.empty()) continue;
      ++summary["status_" + status];
      if (!item.Action.empty()) ++summary["action_" + item.Action];
      if (!item.Error.empty()) ++summary["errors"];
    }
  }
  return summary;
}

// Reads out.Summary as it stands and doesn't compute it, so the caller must have filled it from
// computeSyncSummary first. Sections with no items print nothing, not even a title.
void printSyncOutput(const syncOutput& out) {
  ui::Println();
  ui::PrintInfo("Sync mode: {}", out.Mode);
  if (out.DryRun) ui::PrintWarning("Dry-run enabled: no changes were written");
  printSyncSection("Tests", out.Tests);
  printSyncSection("Workflows", out.Workflows);
  printSyncSection("App Links", out.AppLinks);
  printSyncSection("Hot Reload", out.HotReloadChecks);
  printSyncSummary(out.Summary);
}

// Encodes through the record declared at the top, so a new field of syncOutput reaches the
// document once it is listed there.
base::Result<std::string> syncOutputJSON(const syncOutput& out) {
  return base::json::Encode(out, base::json::kIndented);
}

}  // namespace tamso::cmd
