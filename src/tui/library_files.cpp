// The library's Files tab: the organisation's files listed with their sizes,
// shown, given a new description and deleted.
#include <fmt/format.h>

#include <cstdio>

#include "tui/layout.h"
#include "tui/library_screens.h"
#include "tui/load_failure.h"
#include "tui/styles.h"
#include "ui/terminal_text.h"

namespace tamso::tui {

using platform::term::KeyMsg;

namespace {

// Runs the Files tab: keys become state changes and requests, result messages become state, and
// state becomes text. Opening a row copies it into selectedFile, and the detail, edit and delete
// screens work from that copy rather than from the list. Saving and deleting raise filesLoading
// and return a command; the result message lowers the flag, then stores an error or starts a
// reload, which raises it again. While the flag is up, the body is just the loading line.
hubModel libraryFileOpen(const hubModel& model, const FileItem& file, libraryMode mode) {
  hubModel m = model;
  m.library.selectedFile = file;
  m.library.libraryModeValue = mode;
  m.library.fileErr.clear();
  // Just the edit screen needs the input, which starts from the stored description and so replaces
  // text left from an earlier edit.
  if (mode == libModeEdit) {
    m.library.fileEditDescInput.SetValue(file.Description);
    m.library.fileEditDescInput.Focus();
  }
  return m;
}

// The buffer is ample: even the largest int64_t divided down to GB has ten digits before the
// point.
std::string fileSizeText(double value, const char* unit) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.1f %s", value, unit);
  return buf;
}

}  // namespace

// Units step by 1024 and the largest that fits is taken, so the tests run from GB down. 1023 gives
// "1023 B", 1536 gives "1.5 KB" and 1572864 gives "1.5 MB". Zero and negative sizes come out as
// plain bytes.
std::string formatLibraryFileSize(int64_t size) {
  constexpr int64_t kKB = 1024, kMB = kKB * 1024, kGB = kMB * 1024;
  if (size >= kGB) return fileSizeText(static_cast<double>(size) / kGB, "GB");
  if (size >= kMB) return fileSizeText(static_cast<double>(size) / kMB, "MB");
  if (size < kKB) return fmt::format("{} B", size);
  return fileSizeText(static_cast<double>(size) / kKB, "KB");
}

// The mode is looked at before the list keys, so the same letter can mean different things: "d"
// asks for a deletion in the list and in detail, but is plain text in the edit form.
hubResult handleLibraryFilesKey(const hubModel& m, const KeyMsg& key) {
  std::string name = key.key.String();
  const libraryState& lib = m.library;
  switch (m.library.libraryModeValue) {
    case libModeDetail: {
      if (name == "q" || name == "ctrl+c") return {m, platform::term::Quit()};
      if (name == "e" && lib.selectedFile)
        return {libraryFileOpen(m, *lib.selectedFile, libModeEdit), Cmd()};
      hubModel next = m;
      // The selection was made when the detail opened, so the question already has its file. Keys
      // not named here return an unchanged copy.
      if (name == "d") next.library.libraryModeValue = libModeDelete;
      if (name == "esc") next.library.libraryModeValue = libModeList;
      return {std::move(next), Cmd()};
    }
    case libModeEdit: {
      hubModel next = m;
      if (name == "esc") {
        // Leaves for the detail screen even when the form was opened straight from the list. The
        // typed text is not saved.
        next.library.libraryModeValue = libModeDetail;
        next.library.fileEditDescInput.Blur();
        return {std::move(next), Cmd()};
      }
      if (name == "enter") {
        // A second enter while a save or load is running sends nothing more.
        if (!lib.selectedFile || !m.client || lib.filesLoading) return {m, Cmd()};
        // The mode stays at edit until the result arrives, so that a failed save can bring the
        // form back with its text.
        next.library.filesLoading = true;
        next.library.fileErr.clear();
        Cmd cmd =
            updateFileDescCmd(lib.fileEditDescInput.Value(), next.client, lib.selectedFile->ID);
        return {std::move(next), std::move(cmd)};
      }
      // Any other key belongs to the input, including "q" and the digits that would quit or switch
      // tabs in the list.
      Cmd cmd = next.library.fileEditDescInput.Update(term_msg(key));
      return {std::move(next), std::move(cmd)};
    }
    case libModeDelete: {
      // Keys that do not answer the question leave it standing.
      if (name != "y" && name != "n" && name != "esc") return {m, Cmd()};
      hubModel next = m;
      // Set before the answer is checked, so "n", "esc" and a "y" that cannot be sent close the
      // question as well.
      next.library.libraryModeValue = libModeList;
      if (name != "y" || !lib.selectedFile || !m.client) return {std::move(next), Cmd()};
      next.library.filesLoading = true;
      next.library.fileErr.clear();
      Cmd cmd = deleteFileCmd(next.client, lib.selectedFile->ID);
      return {std::move(next), std::move(cmd)};
    }
    default:
      break;
  }
  if (auto nav = handleLibraryTabNav(m, key)) return std::move(*nav);
  int64_t count = static_cast<int64_t>(lib.fileItems.size());
  // Guards the index below: on an empty list the cursor is 0 and so is the count, which makes this
  // false.
  bool on_row = lib.fileCursor >= 0 && lib.fileCursor < count;
  hubModel next = m;
  if (name == "j" || name == "down") {
    // With no files count - 1 is -1, so the cursor stays at 0.
    if (next.library.fileCursor < count - 1) ++next.library.fileCursor;
  } else if (name == "k" || name == "up") {
    if (next.library.fileCursor > 0) --next.library.fileCursor;
  } else if (on_row && (name == "enter" || name == "e" || name == "d")) {
    libraryMode mode = name == "enter" ? libModeDetail : name == "e" ? libModeEdit : libModeDelete;
    return {libraryFileOpen(m, lib.fileItems[static_cast<size_t>(lib.fileCursor)], mode), Cmd()};
  }
  return {std::move(next), Cmd()};
}

// Checks loading first, then the screen of the current mode, then the list. The mode screens also
// ask for a selected file; without one the list is drawn instead of reading an empty optional.
std::string renderLibraryFilesBody(int, const hubModel& m) {
  const auto& s = styles();
  const libraryState& lib = m.library;
  if (lib.filesLoading) return libraryLoadingLine(m);
  if (m.library.libraryModeValue == libModeEdit && lib.selectedFile) {
    std::string out = s.sectionStyle.Render("  Edit description for " +
                                            ui::StripToOneLine(lib.selectedFile->Filename)) +
                      "\n\n";
    out += "  Description: " + lib.fileEditDescInput.View() + "\n\n";
    out += "  " + s.dimStyle.Render("enter: save  esc: cancel") + "\n";
    out += libraryErrorLine(lib.fileErr, m.width);
    return out;
  }
  if (m.library.libraryModeValue == libModeDelete && lib.selectedFile) {
    return "  " +
           s.errorStyle.Render("Delete file \"" + ui::StripToOneLine(lib.selectedFile->Filename) +
                               "\"? (y/n)") +
           "\n";
  }
  if (m.library.libraryModeValue == libModeDetail && lib.selectedFile) {
    const FileItem& file = *lib.selectedFile;
    std::string out = "  " + s.normalStyle.Render(ui::StripToOneLine(file.Filename)) + "\n";
    out += "  " +
           s.dimStyle.Render(formatLibraryFileSize(file.FileSize) + "  ·  " +
                             ui::StripToOneLine(file.ContentType)) +
           "\n";
    out += libraryErrorLine(lib.fileErr, m.width);
    std::string description = ui::StripToOneLine(file.Description);
    if (!description.empty()) {
      out += "\n  " + s.dimStyle.Render("Description:") + "\n";
      out += "  " + s.normalStyle.Render(description) + "\n";
    } else {
      out += "\n  " + s.dimStyle.Render("(no description)") + "\n";
    }
    out += "\n  " + renderLibraryCLIHint(libTabFiles) + "\n";
    return out;
  }
  // The heading's count goes through listCount along with the last load's failure, as the number
  // of items held may come from an earlier load.
  std::string out =
      librarySection("  Files" + listCount(lib.fileListErr, lib.fileItems.size(),
                                           fmt::format("  {}", lib.fileItems.size()))) +
      "\n";
  out += libraryErrorLine(lib.fileErr, m.width);
  // Built ahead because listBody takes the failure, the rows and this text together and is called
  // from both exits below.
  std::string empty = "  " + s.dimStyle.Render("No files found") + "\n" + "  " +
                      renderLibraryCLIHint(libTabFiles) + "\n";
  std::string rows;
  if (lib.fileItems.empty()) {
    return out + listBody(lib.fileListErr, rows, empty, "5", failureWindow(m.width));
  }
  int64_t count = static_cast<int64_t>(lib.fileItems.size());
  // At most 12 rows are drawn, with up to 6 above the cursor: for 30 files and cursor 20, rows 14
  // to 25.
  int64_t first = libraryWindowStart(lib.fileCursor, count, 12, 6);
  int64_t last = std::min<int64_t>(count, first + 12);
  for (int64_t i = first; i < last; ++i) {
    const FileItem& item = lib.fileItems[static_cast<size_t>(i)];
    std::string row = "  ";
    row += i == lib.fileCursor ? s.selectedStyle.Render("▸ ") : "  ";
    // The order matters: the name is cut to 26 bytes while still plain, padded to 26 cells so the
    // sizes line up, and styled last so that the cut cannot land inside a style sequence.
    row +=
        s.normalStyle.Render(padCells(libraryShorten(ui::StripToOneLine(item.Filename), 26), 26));
    row += "  " + s.dimStyle.Render(padCells(formatLibraryFileSize(item.FileSize), 10));
    std::string description = ui::StripToOneLine(item.Description);
    if (!description.empty()) row += "  " + s.dimStyle.Render(libraryShorten(description, 20));
    rows += row + "\n";
  }
  rows += "\n  " + renderLibraryCLIHint(libTabFiles) + "\n";
  return out + listBody(lib.fileListErr, rows, empty, "5", failureWindow(m.width));
}

std::optional<hubResult> updateFileMessage(const hubModel& model, const term_msg& msg) {
  if (const auto* list = std::any_cast<FileListMsg>(&msg)) {
    hubModel m = model;
    m.library.filesLoading = false;
    // Assigned on success too, which clears the failure of an earlier load.
    m.library.fileListErr = loadFailure("failed to load files", list->Err);
    // A failed load keeps the old items and cursor, so they remain available next to the failure.
    if (!list->Err) libraryTakeList(m.library.fileItems, m.library.fileCursor, list->Files);
    return hubResult{std::move(m), Cmd()};
  }
  if (const auto* updated = std::any_cast<FileUpdatedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.filesLoading = false;
    if (updated->Err) {
      // The mode is left alone, so the edit form returns with the typed text and this error below
      // it.
      lib.fileErr = libraryErrorText(*updated->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.fileErr.clear();
    // The user may have moved on while the save ran. As the mode is shared, closing the form
    // without checking the tab could close another tab's form.
    if (m.library.libraryTabValue == libTabFiles && m.library.libraryModeValue == libModeEdit) {
      m.library.libraryModeValue = libModeDetail;
      lib.fileEditDescInput.Blur();
    }
    // The flag was lowered above and goes up again for the reload; without a client it stays down.
    // The reference points into m, so this must come before m is moved.
    Cmd cmd = libraryReload(m, lib.filesLoading, fetchFilesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  if (const auto* deleted = std::any_cast<FileDeletedMsg>(&msg)) {
    hubModel m = model;
    libraryState& lib = m.library;
    lib.filesLoading = false;
    // Dropped before the error is looked at: after a failed delete the error stands above the
    // list, and the file has to be picked again.
    lib.selectedFile.reset();
    m.library.libraryModeValue = libModeList;
    if (deleted->Err) {
      lib.fileErr = libraryErrorText(*deleted->Err);
      return hubResult{std::move(m), Cmd()};
    }
    lib.fileErr.clear();
    Cmd cmd = libraryReload(m, lib.filesLoading, fetchFilesCmd);
    return hubResult{std::move(m), std::move(cmd)};
  }
  return std::nullopt;
}

}  // namespace tamso::tui
