/*
 * Serialises a JSON tree into one exact byte sequence and hashes such sequences under a domain.
 * Write walks the tree recursively and appends to a single string, with WriteString handling both
 * member names and text values. An error deep in the tree ends the walk at once, and
 * WriteCanonicalJSON then returns the error instead of the partial output. Changing any byte
 * written here changes the hashes taken over the result.
 */
#include "config/canonical_json.h"

#include <cmath>

#include "base/encoding.h"
#include "base/json/writer.h"
#include "base/text.h"

namespace tamso::config {

using base::json::Value;

namespace {

constexpr char kHex[] = "0123456789abcdef";

// Bytes written as they are: printable ASCII other than the quote, the
// backslash and (with escape_html) "<", ">" and "&".
bool Plain(unsigned char c, bool escape_html) {
  if (c < 0x20 || c >= 0x80 || c == '"' || c == '\\') return false;
  return !(escape_html && (c == '<' || c == '>' || c == '&'));
}

// Unchanged bytes are copied in runs: flush appends the bytes from run up to i, and must come
// before each escape to keep the order. For ab"c, the flush at i = 2 writes ab, the escaped quote
// follows, run becomes 3 and the last flush writes c.
void WriteString(std::string& out, std::string_view s, const CanonicalWriteOptions& options) {
  out.push_back('"');
  size_t i = 0;
  size_t run = 0;  // start of the bytes not yet copied
  auto flush = [&] { out.append(s.substr(run, i - run)); };
  while (i < s.size()) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (Plain(c, options.escape_html)) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      base::text::DecodedRune r = base::text::DecodeRune(s.substr(i));
      // A genuine U+FFFD takes three bytes in UTF-8, so a size of 1 marks bytes that could not be
      // decoded.
      bool invalid = r.rune == base::text::kRuneError && r.size == 1;
      // Other valid multi-byte characters stay in the run and are copied whole; U+2028 and U+2029
      // are escaped whatever the options say.
      if (!invalid && r.rune != 0x2028 && r.rune != 0x2029) {
        i += r.size;
        continue;
      }
      flush();
      if (invalid) {
        out += options.escape_invalid_utf8 ? "\\ufffd" : "\xEF\xBF\xBD";
      } else {
        out += r.rune == 0x2028 ? "\\u2028" : "\\u2029";
      }
      i += r.size;
      run = i;
      continue;
    }
    flush();
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        // Other control characters, and "<", ">", "&" under escape_html.
        out += "\\u00";
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 0xf]);
    }
    ++i;
    run = i;
  }
  flush();
  out.push_back('"');
}

base::Status Write(std::string& out, const Value& v, const CanonicalWriteOptions& options) {
  switch (v.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      out += "null";
      return base::Ok();
    case nlohmann::json::value_t::boolean:
      out += v.get<bool>() ? "true" : "false";
      return base::Ok();
    case nlohmann::json::value_t::number_integer:
      out += std::to_string(v.get<int64_t>());
      return base::Ok();
    case nlohmann::json::value_t::number_unsigned:
      out += std::to_string(v.get<uint64_t>());
      return base::Ok();
    case nlohmann::json::value_t::number_float: {
      double d = v.get<double>();
      // JSON has no notation for NaN or the infinities, so they fail the whole write.
      if (!std::isfinite(d)) {
        return base::Error("json: unsupported value: " + std::string(std::isnan(d) ? "NaN"
                                                                     : d > 0       ? "+Inf"
                                                                                   : "-Inf"));
      }
      out += base::json::FormatFloat(d);
      return base::Ok();
    }
    case nlohmann::json::value_t::string:
      WriteString(out, v.get_ref<const std::string&>(), options);
      return base::Ok();
    // Writing the number's own text keeps 1.0 and 1 apart, so they also hash differently.
    case nlohmann::json::value_t::binary:
      // Numbers kept as written by the parser.
      if (auto raw = base::json::RawNodeText(v)) {
        out += *raw;
        return base::Ok();
      }
      return base::Error("json: unsupported value: binary data");
    case nlohmann::json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Value& item : v) {
        if (!first) out.push_back(',');
        first = false;
        TAMSO_TRY(Write(out, item, options));
      }
      out.push_back(']');
      return base::Ok();
    }
    case nlohmann::json::value_t::object: {
      // Object keys are held in std::string order, which compares bytes as
      // unsigned values: the canonical member order.
      out.push_back('{');
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) out.push_back(',');
        first = false;
        WriteString(out, it.key(), options);
        out.push_back(':');
        TAMSO_TRY(Write(out, it.value(), options));
      }
      out.push_back('}');
      return base::Ok();
    }
  }
  return base::Ok();
}

}  // namespace

base::Result<std::string> WriteCanonicalJSON(const Value& value,
                                             const CanonicalWriteOptions& options) {
  std::string out;
  out.reserve(4096);
  TAMSO_TRY(Write(out, value, options));
  return out;
}

// Texts that differ only in spacing or member order come out the same: {"b":1, "a":2} becomes
// {"a":2,"b":1}. The default write options apply.
base::Result<std::string> canonicalizeJSONText(std::string_view json) {
  auto tree = base::json::Parse(json, {.exact_numbers = true});
  if (!tree.ok()) return base::Error::Wrap("decode canonical configuration", tree.error());
  auto out = WriteCanonicalJSON(*tree);
  if (!out.ok()) return base::Error::Wrap("encode canonical configuration", out.error());
  return std::move(*out);
}

std::string hashCanonicalTamsoJSON(std::string_view domain, std::string_view canonical) {
  std::string input;
  // The 10 counts the fixed bytes: 6 for "tamso:", 3 for ":v1" and 1 for the zero byte.
  input.reserve(domain.size() + canonical.size() + 10);
  // The domain prefix gives the same canonical text a different hash in each domain, and the zero
  // byte marks where the prefix ends.
  input.append("tamso:").append(domain).append(":v1").push_back('\0');
  input.append(canonical);
  return base::Sha256Hex(input);
}

}  // namespace tamso::config
