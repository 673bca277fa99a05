#include "device/read_only_sql.h"

#include <fmt/format.h>

#include <string>
#include <vector>

#include "base/text.h"

namespace tamso::device {

using base::Error;

namespace {

struct sqlWord {
  std::string upper;  // the word in upper case
  int depth = 0;      // open parentheses before it
};

bool sqlWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// The bare words of the text with their nesting, or why it cannot be read.
base::Result<std::vector<sqlWord>> readOnlySQLWords(std::string_view sql) {
  std::vector<sqlWord> words;
  int depth = 0;
  size_t i = 0;
  while (i < sql.size()) {
    char c = sql[i];
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t j = i + 1;
      bool closed = false;
      while (j < sql.size()) {
        if (sql[j] == close) {
          // A doubled quote is a quote inside the literal; brackets have no escape.
          if (close != ']' && j + 1 < sql.size() && sql[j + 1] == close) {
            j += 2;
            continue;
          }
          closed = true;
          break;
        }
        ++j;
      }
      if (!closed)
        return Error(c == '\'' ? "unterminated string literal" : "unterminated quoted name");
      i = j + 1;
      continue;
    }
    if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
      size_t end = sql.find('\n', i);
      i = end == std::string_view::npos ? sql.size() : end + 1;
      continue;
    }
    if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
      size_t end = sql.find("*/", i + 2);
      if (end == std::string_view::npos) return Error("unterminated comment");
      i = end + 2;
      continue;
    }
    if (c == ';') return Error("';' outside a literal");
    if (c == '(') {
      ++depth;
    } else if (c == ')') {
      if (depth > 0) --depth;
    } else if (sqlWordChar(c)) {
      size_t j = i;
      while (j < sql.size() && sqlWordChar(sql[j]))
        ++j;
      words.push_back({base::text::ToUpper(sql.substr(i, j - i)), depth});
      i = j;
      continue;
    }
    ++i;
  }
  return words;
}

bool isSQLStatementWord(const std::string& w) {
  return w == "SELECT" || w == "VALUES" || w == "INSERT" || w == "UPDATE" || w == "DELETE" ||
         w == "REPLACE";
}

}  // namespace

base::Status CheckReadOnlySQL(std::string_view sql) {
  auto refuse = [](std::string_view why) {
    return Error(
        fmt::format("sql must be a single read-only SELECT or WITH ... SELECT statement: {}", why));
  };
  base::Result<std::vector<sqlWord>> words = readOnlySQLWords(sql);
  if (!words.ok()) return refuse(words.error().text());
  if (words->empty()) return refuse("no statement");
  for (const sqlWord& w : *words) {
    if (w.upper == "PRAGMA" || w.upper == "ATTACH") {
      return refuse(fmt::format("{} is not allowed", w.upper));
    }
  }
  const std::string& first = words->front().upper;
  if (words->front().depth != 0) return refuse("the statement starts inside parentheses");
  if (first == "SELECT") return base::Ok();
  if (first != "WITH") return refuse(fmt::format("it starts with {}", first));
  // The statement of a WITH is the first statement word outside the
  // parentheses of its common table expressions.
  for (size_t k = 1; k < words->size(); ++k) {
    const sqlWord& w = (*words)[k];
    if (w.depth != 0 || !isSQLStatementWord(w.upper)) continue;
    if (w.upper == "SELECT") return base::Ok();
    return refuse(fmt::format("the WITH leads to {}", w.upper));
  }
  return refuse("the WITH leads to no SELECT");
}

}  // namespace tamso::device
