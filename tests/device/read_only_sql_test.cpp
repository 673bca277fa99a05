// Which SQL reaches a device's databases: one read-only statement only.
#include "device/read_only_sql.h"

#include <gtest/gtest.h>

#include <string>

namespace tamso::device {
namespace {

// Checks CheckReadOnlySQL with tables of statements: those it must accept, those it must refuse
// with an exact reason, and calls of functions refused by name. A refusal's text is this prefix
// followed by the reason, so a case passes only if the right rule fired. The tables show that
// words and semicolons inside literals, quoted names and comments do not count, while function
// names count even when quoted.
constexpr char kRefused[] = "sql must be a single read-only SELECT or WITH ... SELECT statement: ";

TEST(ReadOnlySQL, OneSelectOrWithSelectIsAccepted) {
  const char* accepted[] = {
      "SELECT 1",
      "select * from t",
      "  \n\tSELECT name FROM users WHERE id = ?",
      "SELECT 'a;b', \"semi;colon\", [odd;name], `also;odd` FROM t",
      "SELECT 'it''s; fine' FROM t",
      "SELECT replace(name, 'a', 'b') FROM t ORDER BY 1",
      "SELECT * FROM t WHERE note = 'DELETE FROM t; PRAGMA x; ATTACH y'",
      "-- a comment; with a semicolon\nSELECT 1",
      "/* ; PRAGMA */ SELECT 1 /* trailing */",
      "SELECT * FROM pragma_table_info('t')",
      "WITH x AS (SELECT 1) SELECT * FROM x",
      "with recursive c(n) as (select 1 union all select n + 1 from c where n < 5) select n from c",
      "WITH a AS (SELECT 1), b AS MATERIALIZED (SELECT 2) SELECT * FROM a, b",
      "SELECT (SELECT count(*) FROM t) AS n",
      "SELECT * FROM \"delete\"",
  };
  for (const char* sql : accepted) {
    base::Status got = CheckReadOnlySQL(sql);
    // The statement is printed with the reason, as the loop would otherwise not tell which entry
    // failed.
    EXPECT_TRUE(got.ok()) << sql << ": " << got.error().text();
  }
}

TEST(ReadOnlySQL, EverythingElseIsRefusedWithTheReason) {
  struct Case {
    const char* sql;
    const char* why;
  };
  const Case refused[] = {
      {"DELETE FROM t", "it starts with DELETE"},
      {"delete from t", "it starts with DELETE"},
      {"UPDATE t SET a = 1", "it starts with UPDATE"},
      {"INSERT INTO t VALUES (1)", "it starts with INSERT"},
      {"DROP TABLE t", "it starts with DROP"},
      {"VACUUM", "it starts with VACUUM"},
      {"EXPLAIN SELECT 1", "it starts with EXPLAIN"},
      {"SELECT 1;", "';' outside a literal"},
      {"SELECT 1; DELETE FROM t", "';' outside a literal"},
      {"SELECT 1 -- end\n; DROP TABLE t", "';' outside a literal"},
      {"PRAGMA table_info(t)", "PRAGMA is not allowed"},
      {"SELECT * FROM t WHERE x IN (PRAGMA)", "PRAGMA is not allowed"},
      {"ATTACH DATABASE 'x.db' AS x", "ATTACH is not allowed"},
      {"SELECT 1 /* */ attach", "ATTACH is not allowed"},
      {"WITH x AS (SELECT 1) DELETE FROM t", "the WITH leads to DELETE"},
      {"WITH x AS (SELECT 1) INSERT INTO t SELECT * FROM x", "the WITH leads to INSERT"},
      {"WITH x AS (SELECT 1) UPDATE t SET a = 1", "the WITH leads to UPDATE"},
      {"WITH x AS (SELECT 1)", "the WITH leads to no SELECT"},
      {"(SELECT 1)", "the statement starts inside parentheses"},
      {"", "no statement"},
      {"   -- only a comment", "no statement"},
      {"SELECT 'open", "unterminated string literal"},
      {"SELECT \"open", "unterminated quoted name"},
      {"SELECT [open", "unterminated quoted name"},
      {"SELECT 1 /* open", "unterminated comment"},
      {". SELECT 1", "it starts with \".\""},
      {"'x' SELECT 1", "it starts with a string literal"},
      {"\"x\" SELECT 1", "it starts with a quoted name"},
      // Keywords are ASCII: U+017F and U+0131 fold to "s" and "i" in Unicode
      // but are no letters of a keyword.
      {"\u017fELECT 1", "it starts with \u017fELECT"},
      {"W\u0131TH x AS (SELECT 1) SELECT 1", "it starts with W\u0131TH"},
  };
  for (const Case& c : refused) {
    base::Status got = CheckReadOnlySQL(c.sql);
    // ASSERT stops here because the next line reads the error, which an accepted statement does
    // not have.
    ASSERT_FALSE(got.ok()) << c.sql;
    EXPECT_EQ(got.error().text(), std::string(kRefused) + c.why) << c.sql;
  }
}

TEST(ReadOnlySQL, FunctionsThatLoadCodeOrTouchFilesAreRefusedWhereverTheyAreCalled) {
  struct Case {
    const char* sql;
    const char* function;
  };
  // A call is a name followed by an opening parenthesis, with spaces or comments allowed between
  // them. Case, double quotes, backticks, brackets and a schema prefix such as main. make no
  // difference, nor does the depth of nesting or a place in a WITH part. The reason names the
  // function in small letters and without its quotes: LOAD_EXTENSION is reported as
  // load_extension.
  const Case refused[] = {
      {"SELECT load_extension('x')", "load_extension"},
      {"SELECT LOAD_EXTENSION('x', 'entry')", "load_extension"},
      {"SELECT Load_Extension ('x')", "load_extension"},
      {"SELECT load_extension/* gap */\n ('x')", "load_extension"},
      {"SELECT load_extension -- gap\n('x')", "load_extension"},
      {"SELECT \"load_extension\"('x')", "load_extension"},
      {"SELECT `load_extension`('x')", "load_extension"},
      {"SELECT [load_extension]('x')", "load_extension"},
      {"SELECT readfile('/etc/passwd')", "readfile"},
      {"SELECT writefile('/tmp/x', 'y')", "writefile"},
      {"SELECT edit('text', 'vi')", "edit"},
      {"SELECT fts3_tokenizer('simple', x'00')", "fts3_tokenizer"},
      {"SELECT * FROM fsdir('/')", "fsdir"},
      {"SELECT * FROM main.fsdir('/')", "fsdir"},
      {"SELECT name FROM zipfile('/data/a.zip')", "zipfile"},
      {"WITH x AS (SELECT readfile('a')) SELECT * FROM x", "readfile"},
      {"SELECT (SELECT (load_extension('x')))", "load_extension"},
  };
  for (const Case& c : refused) {
    base::Status got = CheckReadOnlySQL(c.sql);
    ASSERT_FALSE(got.ok()) << c.sql;
    EXPECT_EQ(got.error().text(),
              std::string(kRefused) + "the function " + c.function + " is not allowed")
        << c.sql;
  }
  // The same names as columns, tables or text are no calls.
  const char* accepted[] = {
      "SELECT edit FROM notes",
      "SELECT readfile, writefile FROM settings WHERE edit = 1",
      "SELECT 'load_extension(''x'')' AS note",
      "SELECT * FROM t WHERE name = 'readfile' AND (edit)",
      "SELECT load_extension_count(1) FROM t",
  };
  // Here the name is not followed by an opening parenthesis, as in "(edit)", or stands within a
  // string, or is just the beginning of a longer name: load_extension_count is compared as a whole
  // and does not match load_extension.
  for (const char* sql : accepted) {
    base::Status got = CheckReadOnlySQL(sql);
    EXPECT_TRUE(got.ok()) << sql << ": " << got.error().text();
  }
}

}  // namespace
}  // namespace tamso::device
