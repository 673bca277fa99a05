// Flag value texts as Go's strconv and encoding/csv read and write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::cli::detail {

// strconv.ParseBool: 1 t T TRUE true True 0 f F FALSE false False.
base::Result<bool> ParseBool(std::string_view s);

// strconv.ParseInt(s, 0, 64): sign, base prefixes 0x 0o 0b and a leading 0
// for octal, underscores between digits.
base::Result<int64_t> ParseInt(std::string_view s);

// Whether err is the "value out of range" failure of ParseInt or ParseFloat
// (the text was a number, too large in size).
bool IsRangeError(const base::Error& err);

// strconv.ParseFloat(s, 64): decimal and hexadecimal forms, underscores,
// inf, infinity and nan in any case.
base::Result<double> ParseFloat(std::string_view s);

// The first record of s as encoding/csv reads it with the default settings;
// an empty text gives no fields.
base::Result<std::vector<std::string>> ReadCSVRecord(std::string_view s);

// One record as encoding/csv writes it, without the final line feed.
std::string WriteCSVRecord(const std::vector<std::string>& fields);

// Go's %#q of a []string: "[`a` `b`]", with a field that cannot be written
// in backquotes double-quoted instead.
std::string BackquoteList(const std::vector<std::string>& items);

}  // namespace tamso::cli::detail
