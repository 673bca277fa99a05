// The check of SQL that a tool sends to a device's databases: one read-only
// statement, a SELECT or a WITH that leads to a SELECT. It reads the text's
// tokens (literals, quoted names and comments skipped); it does not parse
// the statement.
#pragma once

#include <string_view>

#include "base/error.h"

namespace tamso::device {

// Fails, saying why, for anything but a single SELECT or WITH ... SELECT:
// another first token (words are compared in ASCII letter case only, as SQL
// keywords are ASCII), a ";" outside literals and comments, the words PRAGMA
// or ATTACH anywhere, a call of a function that loads code or touches files
// (load_extension, readfile, writefile, edit, fts3_tokenizer, fsdir,
// zipfile), a WITH whose statement is not a SELECT, and a literal, quoted
// name or comment left open.
base::Status CheckReadOnlySQL(std::string_view sql);

}  // namespace tamso::device
