// Text exactly as Go prints it: %q quoting, %v of lists, durations, floats.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::base {

// Go's strconv.Quote: a double-quoted literal with \" \\ \a \b \f \n \r \t \v,
// \xHH for each invalid UTF-8 byte, \uXXXX / \UXXXXXXXX for runes that are not
// printable (unicode.IsPrint), other runes as they are.
std::string Quote(std::string_view s);

// Go's %v of a []string: "[a b c]"; an empty list is "[]".
std::string FormatList(const std::vector<std::string>& items);

// Go's time.Duration.String: "1h2m0s", "1m23s", "1.5s", "500ms", "1.2µs", "0s".
std::string FormatDuration(Duration d);

// Go's time.ParseDuration ("1h2m", "1.5s", "-300ms", "2h45m0.5s"; units ns, us,
// µs, μs, ms, s, m, h); errors use Go's texts ("time: invalid duration \"x\"").
Result<Duration> ParseDuration(std::string_view s);

// The two shortest forms of a float64 that Go prints: strconv.FormatFloat(v,
// 'g', -1, 64) ("0.5", "1e+06", "1.5e-07") and encoding/json's number
// ("1000000", "1e-7", "1e+21"). Both give the fewest digits that read back as
// v; NaN and infinities are "NaN", "+Inf" and "-Inf".
enum class FloatForm { kStrconvG, kJSON };
std::string FormatFloat(double v, FloatForm form);

}  // namespace tamso::base
