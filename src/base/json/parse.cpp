/*
 * Decodes JSON text into a value tree, with one set of templates serving both the key-sorted and
 * the insertion-ordered tree type. Parse and ParseOrdered check the syntax of the whole text and
 * then walk it with a Decoder; the ReadTree overloads start from the caller's decoder and run no
 * syntax check of their own. Both ways lead to ReadAny, which calls itself for nested values and
 * hands numbers to ReadNumber.
 */
#include <charconv>
#include <cstdint>

#include "base/json/decoder.h"
#include "base/json/value.h"

namespace tamso::base::json {
namespace {

// Succeeds only if the number takes up all of s: "12x" fails although from_chars reads 12 from it.
// A value outside Num's range fails too, which lets ReadNumber try the next wider type.
template <class Num>
bool ParseWhole(std::string_view s, Num& out) {
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
  return ec == std::errc() && end == s.data() + s.size();
}

template <class J>
Status ReadNumber(Decoder& d, J& out, const ParseOptions& options) {
  std::string_view text = d.ReadNumber();
  if (options.exact_numbers) {
    out = RawNode<J>(text);
    return Ok();
  }
  // Whole numbers try int64, then uint64, then double: 9223372036854775808 is one too large for
  // int64 and is kept as uint64, while 18446744073709551616 ends up as a double. Text with a point
  // or exponent goes straight to double, so 1.0 does not become an integer.
  if (text.find_first_of(".eE") == std::string_view::npos) {
    int64_t i;
    if (ParseWhole(text, i)) {
      // An integer has no negative zero, so "-0" would lose its sign if stored as i.
      if (i == 0 && text.front() == '-') {
        out = -0.0;  // as a float64 reads it
      } else {
        out = i;
      }
      return Ok();
    }
    uint64_t u;
    if (ParseWhole(text, u)) {
      out = u;
      return Ok();
    }
  }
  double f;
  if (!ParseFloat(text, f)) return d.TypeError("number " + std::string(text), "float64");
  out = f;
  return Ok();
}

template <class J>
Status ReadAny(Decoder& d, J& out, const ParseOptions& options) {
  switch (d.Peek()) {
    case Kind::kNull:
      d.ReadNull();
      out = nullptr;
      return Ok();
    case Kind::kBool:
      out = d.ReadBool();
      return Ok();
    case Kind::kNumber:
      return ReadNumber(d, out, options);
    case Kind::kString:
      out = d.ReadString();
      return Ok();
    case Kind::kArray: {
      out = J::array();
      d.BeginArray();
      while (d.NextElement()) {
        J item;
        if (Status s = ReadAny(d, item, options); !s.ok()) return s;
        out.push_back(std::move(item));
      }
      return Ok();
    }
    case Kind::kObject: {
      out = J::object();
      d.BeginObject();
      std::string key;
      while (d.NextKey(key)) {
        J item;
        if (Status s = ReadAny(d, item, options); !s.ok()) return s;
        // Assigning through the key means that the last of several duplicate keys wins.
        out[key] = std::move(item);
      }
      return Ok();
    }
  }
  return Ok();
}

template <class J>
Result<J> ParseAs(std::string_view text, const ParseOptions& options) {
  // The decoder's read calls used in ReadAny return no status, so bad syntax has to be caught
  // before the walk starts.
  if (Status s = Validate(text); !s.ok()) return std::move(s).error();
  Decoder d(text);
  J out;
  if (Status s = ReadAny(d, out, options); !s.ok()) return std::move(s).error();
  return out;
}

}  // namespace

bool ParseFloat(std::string_view text, double& out) {
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  // Tested before ec, so trailing characters fail even when the number in front of them is out of
  // range.
  if (end != text.data() + text.size()) return false;
  if (ec == std::errc()) return true;
  if (ec != std::errc::result_out_of_range) return false;
  // Out of range: a value too small for a double reads as zero (Go's
  // ParseFloat), one too large fails. The decimal magnitude of the first
  // significant digit tells which.
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  size_t e = text.find_first_of("eE");
  std::string_view mantissa = text.substr(0, e);
  long long exp = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = text.substr(e + 1);
    bool exp_negative = !digits.empty() && digits.front() == '-';
    if (!digits.empty() && (digits.front() == '-' || digits.front() == '+'))
      digits.remove_prefix(1);
    for (char c : digits) {
      exp = exp * 10 + (c - '0');
      // Stopping here also keeps exp from overflowing on a very long exponent.
      if (exp > 1000000) break;  // far out of range either way
    }
    if (exp_negative) exp = -exp;
  }
  size_t dot = mantissa.find('.');
  size_t int_len = dot == std::string_view::npos ? mantissa.size() : dot;
  long long magnitude = 0;
  bool found = false;
  for (size_t i = 0; i < mantissa.size(); ++i) {
    if (mantissa[i] == '.' || mantissa[i] == '0') continue;
    // The power of ten of the first nonzero digit: 2 for "123", -3 for "0.001". With the exponent
    // added, "0.001e400" gives 397 and fails, while "1e-400" gives -400 and reads as zero.
    magnitude = i < int_len ? static_cast<long long>(int_len - i - 1)
                            : -static_cast<long long>(i - int_len);
    found = true;
    break;
  }
  if (found && magnitude + exp > 0) return false;
  out = negative ? -0.0 : 0.0;
  return true;
}

Status ReadTree(Decoder& d, Value& out, const ParseOptions& options) {
  return ReadAny(d, out, options);
}

Status ReadTree(Decoder& d, OrderedValue& out, const ParseOptions& options) {
  return ReadAny(d, out, options);
}

Result<Value> Parse(std::string_view text, const ParseOptions& options) {
  return ParseAs<Value>(text, options);
}

Result<OrderedValue> ParseOrdered(std::string_view text, const ParseOptions& options) {
  return ParseAs<OrderedValue>(text, options);
}

}  // namespace tamso::base::json
