#include "device/read_only_sql.h"

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "base/gotext.h"
#include "base/text_ascii.h"

namespace tamso::device {

using base::Error;

namespace {

// Functions that load code into the database engine or reach the file
// system (SQLite's own and those of its shell extensions), in lower case.
constexpr std::string_view kRefusedFunctions[] = {
    "load_extension", "readfile", "writefile", "edit", "fts3_tokenizer", "fsdir", "zipfile",
};

struct sqlWord {
  std::string upper;  // the word with its ASCII letters in upper case
  int depth = 0;      // open parentheses before it
};

// What the statement starts with: its first token other than blanks and
// comments.
enum class sqlStart { kNothing, kWord, kParenthesis, kLiteral, kQuotedName, kOther };

struct sqlTokens {
  std::vector<sqlWord> words;
  sqlStart start = sqlStart::kNothing;
  char start_char = 0;  // the character of kOther
};

bool sqlWordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '$' || static_cast<unsigned char>(c) >= 0x80;
}

// SQLite's blanks between tokens.
bool sqlBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

std::optional<std::string_view> refusedFunction(std::string_view name) {
  std::string lower = base::text::ToLowerASCII(name);
  for (std::string_view f : kRefusedFunctions) {
    if (lower == f) return f;
  }
  return std::nullopt;
}

// The quoted text without its quotes, doubled quotes undone.
std::string unquoted(std::string_view token, char close) {
  std::string out;
  for (size_t i = 1; i + 1 < token.size(); ++i) {
    out += token[i];
    if (close != ']' && token[i] == close) ++i;
  }
  return out;
}

// The bare words of the text with their nesting and how it starts, or why it
// cannot be read. A name of a refused function followed by "(" (blanks and
// comments between them allowed) is a call of it, whether the name is bare or
// quoted.
base::Result<sqlTokens> readOnlySQLTokens(std::string_view sql) {
  sqlTokens out;
  int depth = 0;
  size_t i = 0;
  std::optional<std::string_view> callee;  // the refused function named last
  auto started = [&](sqlStart kind, char c = 0) {
    if (out.start != sqlStart::kNothing) return;
    out.start = kind;
    out.start_char = c;
  };
  while (i < sql.size()) {
    char c = sql[i];
    if (sqlBlank(c)) {
      ++i;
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
    if (c == '(' && callee) return Error(fmt::format("the function {} is not allowed", *callee));
    callee.reset();
    if (c == '\'' || c == '"' || c == '`' || c == '[') {
      started(c == '\'' ? sqlStart::kLiteral : sqlStart::kQuotedName);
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
      callee = refusedFunction(unquoted(sql.substr(i, j + 1 - i), close));
      i = j + 1;
      continue;
    }
    if (c == ';') return Error("';' outside a literal");
    if (sqlWordChar(c)) {
      started(sqlStart::kWord);
      size_t j = i;
      while (j < sql.size() && sqlWordChar(sql[j]))
        ++j;
      std::string_view word = sql.substr(i, j - i);
      callee = refusedFunction(word);
      out.words.push_back({base::text::ToUpperASCII(word), depth});
      i = j;
      continue;
    }
    if (c == '(') {
      started(sqlStart::kParenthesis);
      ++depth;
    } else {
      started(sqlStart::kOther, c);
      if (c == ')' && depth > 0) --depth;
    }
    ++i;
  }
  return out;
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
  base::Result<sqlTokens> tokens = readOnlySQLTokens(sql);
  if (!tokens.ok()) return refuse(tokens.error().text());
  const std::vector<sqlWord>& words = tokens->words;
  for (const sqlWord& w : words) {
    if (w.upper == "PRAGMA" || w.upper == "ATTACH") {
      return refuse(fmt::format("{} is not allowed", w.upper));
    }
  }
  switch (tokens->start) {
    case sqlStart::kNothing:
      return refuse("no statement");
    case sqlStart::kParenthesis:
      return refuse("the statement starts inside parentheses");
    case sqlStart::kLiteral:
      return refuse("it starts with a string literal");
    case sqlStart::kQuotedName:
      return refuse("it starts with a quoted name");
    case sqlStart::kOther:
      return refuse(
          fmt::format("it starts with {}", base::Quote(std::string(1, tokens->start_char))));
    case sqlStart::kWord:
      break;
  }
  const std::string& first = words.front().upper;
  if (first == "SELECT") return base::Ok();
  if (first != "WITH") return refuse(fmt::format("it starts with {}", first));
  // The statement of a WITH is the first statement word outside the
  // parentheses of its common table expressions.
  for (size_t k = 1; k < words.size(); ++k) {
    const sqlWord& w = words[k];
    if (w.depth != 0 || !isSQLStatementWord(w.upper)) continue;
    if (w.upper == "SELECT") return base::Ok();
    return refuse(fmt::format("the WITH leads to {}", w.upper));
  }
  return refuse("the WITH leads to no SELECT");
}

}  // namespace tamso::device
