// How a user selects the commands the program shows: between a sentence's
// quotes, on lines of their own, after a next step's label, and in the rows
// the hub draws (across the rows a command goes on to). Read as the shells
// read the text, independently of the program's own code.
#pragma once

#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/shell_quotes.h"

namespace tamso::harness {

// A command as the user selects it, and the span of the text that shows it
// (its quotes included).
struct shownCommand {
  std::string command;
  std::string span;
};

inline std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    lines.push_back(line);
  return lines;
}

// The command that starts at lines[i][at], with the lines that its open
// quotes run on to; i moves to its last line.
inline std::string commandFrom(const std::vector<std::string>& lines, size_t& i, size_t at) {
  std::string command = lines[i].substr(at);
  while (quoteAfter(command) != 0 && i + 1 < lines.size())
    command += "\n" + lines[++i];
  return command;
}

inline bool startsCommand(std::string_view s) {
  return s.starts_with("tamso -C ") || s.starts_with("git -C ");
}

// The commands naming the project directory that a user would select in a
// line command's text: those between the quotes of a sentence (', ` or ")
// that open right before "tamso " or "git ", and those on lines of their own.
inline std::vector<shownCommand> shownCommands(const std::string& text) {
  std::vector<shownCommand> out;
  std::vector<std::string> lines = linesOf(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    size_t lead = line.find_first_not_of(' ');
    if (lead != std::string::npos && startsCommand(std::string_view(line).substr(lead))) {
      std::string command = commandFrom(lines, i, lead);
      out.push_back({command, command});
      continue;
    }
    for (size_t k = 0; k < line.size(); ++k) {
      char d = line[k];
      if (d != '\'' && d != '`' && d != '"') continue;
      if (line.compare(k + 1, 6, "tamso ") != 0 && line.compare(k + 1, 4, "git ") != 0) continue;
      size_t end = line.find(d, k + 1);
      if (end == std::string::npos) break;
      std::string command = line.substr(k + 1, end - k - 1);
      if (command.find(" -C ") != std::string::npos) {
        out.push_back({command, line.substr(k, end + 1 - k)});
      }
      k = end;
    }
  }
  return out;
}

// The command after a next-steps label ("  Label:  command").
inline std::vector<shownCommand> labelledCommands(const std::string& text,
                                                  const std::string& label) {
  std::vector<shownCommand> out;
  std::vector<std::string> lines = linesOf(text);
  for (size_t i = 0; i < lines.size(); ++i) {
    size_t at = lines[i].find(label);
    if (at == std::string::npos) continue;
    size_t start = lines[i].find_first_not_of(' ', at + label.size());
    if (start == std::string::npos) continue;
    std::string command = commandFrom(lines, i, start);
    out.push_back({command, command});
  }
  return out;
}

// The pane's rows, without the blanks at their ends.
inline std::vector<std::string> paneRows(const std::string& pane) {
  std::vector<std::string> rows = linesOf(pane);
  for (std::string& row : rows) {
    while (!row.empty() && row.back() == ' ')
      row.pop_back();
  }
  return rows;
}

// Whether a command the hub drew goes on after this much of it: its row ends
// in " \" or inside its quotes.
inline bool goesOn(const std::string& so_far) {
  return so_far.ends_with(" \\") || quoteAfter(so_far) != 0;
}

// The commands a user would select in rows the hub drew: those between a
// sentence's quotes (' or `), and those on rows of their own (a row that
// starts, after its indentation, with "tamso -C " or "git -C "), each across
// the rows it goes on to, as the pane has them.
inline std::vector<shownCommand> hubCommands(const std::vector<std::string>& rows) {
  std::string text;
  for (const std::string& row : rows)
    text += row + "\n";
  std::vector<shownCommand> out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (k == 0 || text[k - 1] == '\n') {
      size_t lead = text.find_first_not_of(' ', k);
      if (lead != std::string::npos && startsCommand(std::string_view(text).substr(lead))) {
        size_t end = text.find('\n', lead);
        while (goesOn(text.substr(lead, end - lead)) && end + 1 < text.size())
          end = text.find('\n', end + 1);
        std::string command = text.substr(lead, end - lead);
        out.push_back({command, command});
        k = end;
        continue;
      }
    }
    char d = text[k];
    if ((d != '\'' && d != '`') || !startsCommand(std::string_view(text).substr(k + 1))) continue;
    size_t end = text.find(d, k + 1);
    if (end == std::string::npos) break;
    out.push_back({text.substr(k + 1, end - k - 1), text.substr(k, end + 1 - k)});
    k = end;
  }
  return out;
}

// A row of `capture-pane -e`: its characters, and where its bold runs start
// and end among them. The pane gives only changes of style, so a row starts
// bold when the row before ended so.
struct styledRow {
  std::string text;
  std::vector<std::pair<size_t, size_t>> bold;
};

inline styledRow readStyledRow(const std::string& raw, bool& bold) {
  styledRow row;
  for (size_t k = 0; k < raw.size();) {
    if (raw[k] != '\x1b') {
      if (bold && (row.bold.empty() || row.bold.back().second != row.text.size()))
        row.bold.push_back({row.text.size(), row.text.size()});
      row.text += raw[k++];
      if (bold) row.bold.back().second = row.text.size();
      continue;
    }
    size_t m = raw.find('m', k);
    if (m == std::string::npos) break;
    std::vector<std::string> ps;
    std::stringstream params(raw.substr(k + 2, m - k - 2));
    for (std::string p; std::getline(params, p, ';');)
      ps.push_back(p);
    if (ps.empty()) ps.push_back("0");
    for (size_t p = 0; p < ps.size(); ++p) {
      if (ps[p] == "1") bold = true;
      if (ps[p] == "0" || ps[p] == "22") bold = false;
      if ((ps[p] == "38" || ps[p] == "48") && p + 1 < ps.size()) p += ps[p + 1] == "5" ? 2 : 4;
    }
    k = m + 1;
  }
  return row;
}

// The commands of the next steps: the bold runs (the commands' style) that
// start a command, with the rows they go on to, each row from its first
// column to the end of its bold run.
inline std::vector<shownCommand> styledCommands(const std::vector<std::string>& raw_rows) {
  std::vector<styledRow> rows;
  bool bold = false;
  for (const std::string& raw : raw_rows)
    rows.push_back(readStyledRow(raw, bold));
  std::vector<shownCommand> out;
  for (size_t i = 0; i < rows.size(); ++i) {
    for (const auto& [start, end] : rows[i].bold) {
      if (!startsCommand(std::string_view(rows[i].text).substr(start))) continue;
      std::string command = rows[i].text.substr(start, end - start);
      while (goesOn(command) && i + 1 < rows.size() && !rows[i + 1].bold.empty()) {
        ++i;
        command += "\n" + rows[i].text.substr(0, rows[i].bold.front().second);
      }
      out.push_back({command, command});
      break;
    }
  }
  return out;
}

}  // namespace tamso::harness
