// The library's Modules tab and the stand-alone module list (view 19) and
// module detail (view 20) screens.
#include <fmt/format.h>

#include <algorithm>

#include "base/json/value.h"
#include "base/text.h"
#include "base/text_split.h"
#include "platform/term/width.h"
#include "tui/key_help.h"
#include "tui/layout.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/module_blocks.h"
#include "tui/module_tree_cache.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// The service's answer nests deeper than the JSON reader goes.
bool tooDeepToRead(const base::Error& err) {
  // Both the error type and the end of its message must match, so other syntax errors are not
  // reported as depth. The test depends on the reader's wording: if that message changes, this
  // must change with it.
  const auto* syntax = base::As<base::json::SyntaxError>(err);
  return syntax != nullptr && syntax->message.ends_with("exceeded max depth");
}

constexpr std::string_view kModuleCreateHint =
    "Create modules with: tamso module create <name> --from-file blocks.yaml";

// The module's tree at width, from the screen's cache.
std::shared_ptr<const std::vector<std::string>> moduleTreeLines(const hubModel& m,
                                                                const ModuleItem& module,
                                                                int width) {
  // The model is const here, but the cache is reached through a pointer and can still fill. A
  // model without one gets a cache for this call alone; the returned shared pointer keeps the
  // lines alive after that cache is gone.
  std::shared_ptr<moduleTreeCache> cache = m.library.moduleTrees;
  if (!cache) cache = newModuleTreeCache();
  return cache->lines(module.Blocks, width);
}

// The name goes through StripToOneLine so that control sequences or line breaks in it cannot
// disturb the prompt.
std::string moduleDeletePrompt(const ModuleItem& module) {
  return styles().errorStyle.Render("Delete module \"" + ui::StripToOneLine(module.Name) +
                                    "\"? (y/n)");
}

std::string moduleRow(const ModuleItem& module, bool marked) {
  const auto& s = styles();
  std::string out = "  ";
  out += marked ? s.selectedStyle.Render("▸ ") : "  ";
  // The name is padded to 22 cells so that the block counts of the rows line up.
  out += s.normalStyle.Render(padCells(ui::StripToOneLine(module.Name), 22));
  out += "  " + s.dimStyle.Render(fmt::format("{} blocks", module.BlockCount));
  std::string description = ui::StripToOneLine(module.Description);
  if (!description.empty()) out += "   " + s.dimStyle.Render(libraryShorten(description, 24));
  return out + "\n";
}

std::string moduleRows(const hubModel& m, int64_t window, int64_t lead) {
  const auto& items = m.library.moduleItems;
  int64_t count = static_cast<int64_t>(items.size());
  // Rows are addressed by their index in the full list, so the cursor mark stays right when the
  // window starts past 0. With 30 items, a window of 12 and first at 10, rows 10 to 21 are drawn.
  int64_t first = libraryWindowStart(m.library.moduleCursor, count, window, lead);
  int64_t last = std::min(count, first + window);
  std::string out;
  for (int64_t i = first; i < last; ++i)
    out += moduleRow(items[static_cast<size_t>(i)], i == m.library.moduleCursor);
  return out;
}

// The list keys shared by the tab's list mode and view 19.
std::optional<hubResult> moduleListKey(const hubModel& m, const std::string& name) {
  // The count is signed on purpose: for an empty list count - 1 is -1, and "down" leaves a cursor
  // of 0 where it is. An unsigned count would wrap to a huge bound.
  int64_t count = static_cast<int64_t>(m.library.moduleItems.size());
  if (name == "j" || name == "down") {
    hubModel next = m;
    if (next.library.moduleCursor < count - 1) ++next.library.moduleCursor;
    return hubResult{std::move(next), Cmd()};
  }
  if (name == "k" || name == "up") {
    hubModel next = m;
    if (next.library.moduleCursor > 0) --next.library.moduleCursor;
    return hubResult{std::move(next), Cmd()};
  }
  if (name == "enter") {
    // Enter without a valid row or a client counts as handled and changes nothing, so the caller
    // does not look for another meaning of the key.
    if (m.library.moduleCursor < 0 || m.library.moduleCursor >= count || !m.client)
      return hubResult{m, Cmd()};
    hubModel next = m;
    // The loading flag is set before the command runs and is cleared by updateModuleDetailMessage
    // when the answer arrives. Clearing the old error here keeps it from outliving a new attempt.
    next.library.moduleLoading = true;
    next.library.moduleErr.clear();
    Cmd cmd = fetchModuleDetailCmd(
        next.client, next.library.moduleItems[static_cast<size_t>(m.library.moduleCursor)].ID);
    return hubResult{std::move(next), std::move(cmd)};
  }
  // No value means the key is not a list key, which leaves it to the caller.
  return std::nullopt;
}

// "y" on a delete prompt: the delete of the selected module, when possible.
Cmd moduleConfirmedDelete(hubModel& m) {
  // The model is changed in place, so callers must build the command before moving the model into
  // their result. The selected module stays set until the delete is confirmed, so a failed delete
  // still has a detail to return to.
  if (!m.library.selectedModule || !m.client) return Cmd();
  m.library.moduleLoading = true;
  m.library.moduleErr.clear();
  return deleteModuleCmd(m.client, m.library.selectedModule->ID);
}

}  // namespace

int64_t moduleDetailMaxScroll(const hubModel& m) {
  if (!m.library.selectedModule) return 0;
  // The bound is measured at a fixed 60 cells, not at the width on screen, where the tree may wrap
  // into fewer or more lines. The renderers therefore limit the scroll again by their own line
  // count. 40 lines give a bound of 39, which puts the last line on top; an empty module renders
  // one line and gives 0.
  auto lines = moduleTreeLines(m, *m.library.selectedModule, 60);
  return static_cast<int64_t>(lines->size()) - 1;
}

hubResult handleLibraryModulesKey(const hubModel& m, const KeyMsg& key) {
  std::string name = key.key.String();
  // Detail and delete modes are handled before the tab navigation and return for every key, so the
  // tab cannot be left from inside them by a navigation key.
  if (m.library.libraryModeValue == libModeDetail) {
    hubModel next = m;
    if (name == "j" || name == "down") {
      if (next.library.moduleDetailScroll < moduleDetailMaxScroll(next)) {
        ++next.library.moduleDetailScroll;
      }
    } else if (name == "k" || name == "up") {
      if (next.library.moduleDetailScroll > 0) --next.library.moduleDetailScroll;
    } else if (name == "d") {
      // The mode and the confirm flag are set together here and undone together in the delete
      // branch. The body renderer goes by the mode, while the stand-alone detail screen goes by
      // the flag.
      next.library.libraryModeValue = libModeDelete;
      next.library.moduleConfirmDelete = true;
    } else if (name == "esc") {
      next.library.libraryModeValue = libModeList;
      next.library.selectedModule.reset();
      next.library.moduleDetailScroll = 0;
      next.library.moduleErr.clear();
    } else if (name == "q" || name == "ctrl+c") {
      return {m, platform::term::Quit()};
    }
    return {std::move(next), Cmd()};
  }
  if (m.library.libraryModeValue == libModeDelete) {
    // While the prompt is open, any other key is swallowed, including the quit keys of the other
    // modes.
    if (name != "y" && name != "n" && name != "esc") return {m, Cmd()};
    hubModel next = m;
    // The mode returns to detail for "y" as well, so an error from the delete appears above the
    // tree. A successful delete moves on to the list in updateModuleDetailMessage.
    next.library.libraryModeValue = libModeDetail;
    next.library.moduleConfirmDelete = false;
    Cmd cmd = name == "y" ? moduleConfirmedDelete(next) : Cmd();
    return {std::move(next), std::move(cmd)};
  }
  // Tab navigation comes first, so a key it claims never reaches the list keys.
  if (auto nav = handleLibraryTabNav(m, key)) return std::move(*nav);
  if (auto handled = moduleListKey(m, name)) return std::move(*handled);
  return {m, Cmd()};
}

std::string renderLibraryModulesBody(const hubModel& m, int inner_w) {
  const auto& s = styles();
  const libraryState& lib = m.library;
  // Loading replaces the whole body, in detail mode too, so a pending delete hides the module it
  // is about to remove.
  if (m.library.moduleLoading) return libraryLoadingLine(m);
  bool detail =
      m.library.libraryModeValue == libModeDetail || m.library.libraryModeValue == libModeDelete;
  if (detail && !lib.selectedModule) return "  " + s.dimStyle.Render("Module not loaded") + "\n";
  if (detail) {
    const ModuleItem& module = *lib.selectedModule;
    std::string out = "  " + s.normalStyle.Render(ui::StripToOneLine(module.Name)) + "  " +
                      s.dimStyle.Render(fmt::format("{} blocks", module.BlockCount)) + "\n";
    std::string description = ui::StripToOneLine(module.Description);
    if (!description.empty()) out += "  " + s.dimStyle.Render(description) + "\n";
    if (m.library.libraryModeValue == libModeDelete) {
      return out + "\n  " + moduleDeletePrompt(module) + "\n";
    }
    out += libraryErrorLine(lib.moduleErr, m.width);
    out += "\n" + s.sectionStyle.Render("  BLOCKS") + "\n";
    auto tree = moduleTreeLines(m, module, inner_w + 2);
    const std::vector<std::string>& lines = *tree;
    int64_t n = static_cast<int64_t>(lines.size());
    // At height 30 this shows 18 tree lines; below height 17 the floor of 5 applies. The "more"
    // markers come on top of these lines, unlike in renderModuleDetail, which takes them out of
    // its space.
    int64_t visible = std::max<int64_t>(m.height - 12, 5);
    // Limits a scroll that was bounded at another width: scroll 39 in a tree of 25 lines starts at
    // 24, so the last line stays visible.
    int64_t start = std::min(lib.moduleDetailScroll, std::max<int64_t>(n - 1, 0));
    int64_t end = std::min(n, start + visible);
    if (start > 0) out += s.dimStyle.Render("  ↑ more") + "\n";
    for (int64_t i = start; i < end; ++i)
      out += lines[static_cast<size_t>(i)] + "\n";
    if (end < n) out += s.dimStyle.Render("  ↓ more") + "\n";
    out += "\n  " + renderLibraryCLIHint(libTabModules) + "\n";
    return out;
  }
  std::string out =
      librarySection("  Modules" + listCount(lib.moduleListErr, lib.moduleItems.size(),
                                             fmt::format("  {}", lib.moduleItems.size()))) +
      "\n";
  out += listBody(lib.moduleListErr, moduleRows(m, 12, 6),
                  "  " + s.dimStyle.Render("No modules found") + "\n", "1", failureWindow(m.width));
  out += libraryErrorLine(lib.moduleErr, m.width);
  out += "\n  " + renderLibraryCLIHint(libTabModules) + "\n";
  return out;
}

hubResult handleModuleListKey(const hubModel& m, const KeyMsg& key) {
  std::string name = key.key.String();
  if (name == "esc") {
    hubModel next = m;
    next.currentView = viewDashboard;
    return {std::move(next), Cmd()};
  }
  if (name == "q" || name == "ctrl+c") return {m, platform::term::Quit()};
  if (auto handled = moduleListKey(m, name)) return std::move(*handled);
  return {m, Cmd()};
}

// The stand-alone screen keeps its prompt in the confirm flag alone and does not touch the library
// mode. lib refers into next, so it must not be used once next has been moved into a result.
hubResult handleModuleDetailKey(const hubModel& m, const KeyMsg& key) {
  std::string name = key.key.String();
  hubModel next = m;
  libraryState& lib = next.library;
  if (lib.moduleConfirmDelete) {
    if (name == "y") {
      lib.moduleConfirmDelete = false;
      Cmd cmd = moduleConfirmedDelete(next);
      return {std::move(next), std::move(cmd)};
    }
    if (name == "n" || name == "esc") lib.moduleConfirmDelete = false;
    // Keys other than "y", "n" and "esc" leave the prompt open; "q" does not quit from here.
    return {std::move(next), Cmd()};
  }
  // Unlike the library tab, this screen scrolls with the arrow keys only, not with "j" and "k".
  if (name == "down") {
    if (lib.moduleDetailScroll < moduleDetailMaxScroll(next)) ++lib.moduleDetailScroll;
  } else if (name == "up") {
    if (lib.moduleDetailScroll > 0) --lib.moduleDetailScroll;
  } else if (name == "d") {
    lib.moduleConfirmDelete = true;
  } else if (name == "esc") {
    // The selection, scroll and error are dropped on the way out, so the next module opened does
    // not start with them.
    next.currentView = viewModuleList;
    lib.selectedModule.reset();
    lib.moduleDetailScroll = 0;
    lib.moduleErr.clear();
  } else if (name == "q" || name == "ctrl+c") {
    return {m, platform::term::Quit()};
  }
  return {std::move(next), Cmd()};
}

std::string renderModuleList(const hubModel& m) {
  const auto& s = styles();
  int w = innerW(m.width);
  // A negative inner width is raised to 0 before it sizes the banner and the rules.
  int rule = std::max(w, 0);
  std::string out = s.headerBannerStyle.Width(rule).Render(s.titleStyle.Render("TAMSO") + "  " +
                                                           s.dimStyle.Render("Modules")) +
                    "\n";
  out +=
      librarySection("  Modules" + listCount(m.library.moduleListErr, m.library.moduleItems.size(),
                                             fmt::format("  {}", m.library.moduleItems.size()))) +
      "\n";
  out += "  " + separator(rule) + "\n";
  if (m.library.moduleLoading) return out + libraryLoadingLine(m);
  // This screen shows a window of 15 rows where the tab shows 12, and its empty state adds how to
  // create a module.
  out += listBody(m.library.moduleListErr, moduleRows(m, 15, 7),
                  "  " + s.dimStyle.Render("No modules found") + "\n" + "  " +
                      s.dimStyle.Render(kModuleCreateHint) + "\n",
                  "", failureWindow(m.width));
  out += libraryErrorLine(m.library.moduleErr, m.width);
  out += "\n  " + separator(rule) + "\n";
  out += keyHelp({{"enter", "view detail"}, {"esc", "back"}, {"q", "quit"}}, m.width);
  return out;
}

std::string renderModuleDetail(const hubModel& m) {
  const auto& s = styles();
  const libraryState& lib = m.library;
  if (!lib.selectedModule) return libraryLoadingLine(m, " Loading module...");
  const ModuleItem& module = *lib.selectedModule;
  int w = innerW(m.width);
  int rule = std::max(w, 0);

  std::vector<std::string> header;
  std::string left =
      s.titleStyle.Render("TAMSO") + "  " + s.dimStyle.Render(ui::StripToOneLine(module.Name));
  std::string right = s.dimStyle.Render(fmt::format("{} blocks", module.BlockCount));
  // The count sits at the right edge of the banner's text area (its width
  // less the padding of one column on each side).
  int gap = w - 2 - platform::term::StringWidth(left) - platform::term::StringWidth(right);
  if (gap <= 0) gap = 1;
  header.push_back(s.headerBannerStyle.Width(rule).Render(
      left + std::string(static_cast<size_t>(gap), ' ') + right));
  std::string description = ui::StripToOneLine(module.Description);
  if (!description.empty()) {
    for (std::string& line : renderModuleWrappedText("  ", description, w + 2, s.normalStyle))
      header.push_back(std::move(line));
  }
  if (!lib.moduleErr.empty()) {
    // The error text is split so that each header entry is one line, because header.size() is
    // later subtracted from the screen height. err must be a named variable: the loop's lines are
    // views into it, and a temporary would be gone before the loop body ran.
    const std::string err = libraryErrorLine(lib.moduleErr, m.width);
    for (std::string_view line : base::text::SplitLines(err))
      if (!line.empty()) header.emplace_back(line);
  }
  auto joined = [](const std::vector<std::string>& entries) {
    std::string out;
    for (const std::string& e : entries)
      out += e + "\n";
    return out;
  };
  if (lib.moduleConfirmDelete) return joined(header) + "\n  " + moduleDeletePrompt(module) + "\n";

  header.emplace_back();
  header.push_back(librarySection("  BLOCKS"));
  header.push_back("  " + separator(rule));
  auto tree = moduleTreeLines(m, module, w + 2);
  const std::vector<std::string>& content = *tree;
  std::string keys =
      keyHelp({{"↑/↓", "scroll"}, {"d", "delete"}, {"esc", "back"}, {"q", "quit"}}, m.width);
  // Drops the last character of the key help, since joined ends every footer entry with a line
  // feed of its own. Without this the frame would be taller than the height computed below allows
  // for.
  keys.pop_back();
  std::vector<std::string> footer = {"", "  " + s.dimStyle.Render(kModuleCreateHint), "",
                                     "  " + separator(rule), keys};

  int64_t height = m.height == 0 ? 24 : m.height;
  // The 5 subtracted is the number of footer entries, so a change to the footer must change it
  // too. With height 24 and a header of 4 entries, 15 rows are left for the tree; the floor of 5
  // applies on short screens.
  int64_t available = std::max<int64_t>(height - static_cast<int64_t>(header.size()) - 5, 5);
  int64_t n = static_cast<int64_t>(content.size());
  std::string body;
  // A tree that fits is drawn whole and the scroll is ignored, so a leftover offset cannot hide
  // its first lines.
  if (n <= available) {
    body = joined(content);
  } else {
    int64_t start = std::clamp<int64_t>(lib.moduleDetailScroll, 0, n - 1);
    // The markers take rows from the tree so that the body stays within available. With 40 lines,
    // 15 rows and scroll 10, the upper marker leaves 14, so end is 24; more lines follow, so end
    // drops to 23 for the lower marker. That makes 13 lines and 2 markers, 15 rows in all.
    int64_t visible = std::max<int64_t>(available - (start > 0 ? 1 : 0), 1);
    int64_t end = std::min(n, start + visible);
    if (end < n && start < end) --end;
    if (start > 0) body += s.dimStyle.Render("  ↑ more") + "\n";
    for (int64_t i = start; i < end; ++i)
      body += content[static_cast<size_t>(i)] + "\n";
    if (end < n) body += s.dimStyle.Render("  ↓ more") + "\n";
  }
  return joined(header) + body + joined(footer);
}

// A pointer any_cast gives null for another message type, so no value comes back and the caller
// can offer the message elsewhere.
std::optional<hubResult> updateModuleListMessage(const hubModel& model, const term_msg& msg) {
  if (const auto* list = std::any_cast<ModuleListMsg>(&msg)) {
    hubModel m = model;
    m.library.moduleLoading = false;
    m.library.moduleListErr = loadFailure("failed to load modules", list->Err);
    // Items and cursor are replaced only by a load that succeeded; after a failure the model keeps
    // the earlier rows beside the error.
    if (!list->Err) libraryTakeList(m.library.moduleItems, m.library.moduleCursor, list->Modules);
    return hubResult{std::move(m), Cmd()};
  }
  return std::nullopt;
}

std::optional<hubResult> updateModuleDetailMessage(const hubModel& model, const term_msg& msg) {
  if (const auto* detail = std::any_cast<ModuleDetailMsg>(&msg)) {
    hubModel m = model;
    m.library.moduleLoading = false;
    // This must come before the general error return below, which sets no text of its own. Nesting
    // depth gets its own wording because it is a limit of the reader, not a failed request.
    if (detail->Err && tooDeepToRead(*detail->Err)) {
      m.library.moduleErr =
          fmt::format("This module's blocks are nested too deeply to show (more than {} levels).",
                      base::json::kMaxDepth);
    }
    // An answer without a module ends here as well, leaving the view, the mode and any earlier
    // selection as they were.
    if (detail->Err || !detail->Module) return hubResult{std::move(m), Cmd()};
    m.library.selectedModule = detail->Module;
    m.library.moduleDetailScroll = 0;
    m.library.moduleErr.clear();
    // One message serves both places: the library tab changes its mode and keeps its view, and
    // otherwise the stand-alone detail view opens.
    if (m.currentView == viewLibrary) {
      m.library.libraryModeValue = libModeDetail;
    } else {
      m.currentView = viewModuleDetail;
    }
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* deleted = std::any_cast<ModuleDeletedMsg>(&msg)) {
    hubModel m = model;
    m.library.moduleLoading = false;
    // On failure the selection and view are kept, so the detail returns with the error shown.
    if (deleted->Err) {
      m.library.moduleErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    m.library.moduleErr.clear();
    m.library.selectedModule.reset();
    m.library.moduleDetailScroll = 0;
    if (m.currentView == viewLibrary) {
      m.library.libraryModeValue = libModeList;
    } else {
      m.currentView = viewModuleList;
    }
    // The list is fetched again so that the deleted module's row goes. The command is built from m
    // before m is moved into the result; swapping the two would read a moved-from model.
    Cmd cmd = libraryReload(m, m.library.moduleLoading, fetchModulesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
