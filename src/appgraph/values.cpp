/*
 * Reads loosely shaped JSON without failing, and renders parts of it as numbers or text. The
 * lookup in member is the base: it answers with a reference to a shared null when there is nothing
 * to find, so lookups can be nested and the typed readers need only check the kind. The summary
 * and label functions build on those readers. References and pointers handed out here lead into
 * the caller's document, which must outlive them.
 */
#include "appgraph/values.h"

#include <fmt/format.h>

#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "base/json/value.h"

namespace tamso::appgraph {

namespace {

// One null for the whole program, so that member can return a reference even when nothing was
// found.
const Value& nullValue() {
  static const Value null_value;
  return null_value;
}

int64_t clampedDouble(double d) {
  // NaN compares false with everything, so it would pass both range checks and reach the cast.
  if (std::isnan(d)) return 0;
  // As a double this literal is 2^63, the first value too large for int64_t, hence >= and not >.
  // Casting a double outside the range is undefined, so both limits are handled first.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);  // truncates toward zero
}

// Accepts an optional sign and decimal digits, nothing else: "+12" gives 12, while "1.5", "1e3"
// and "-" give 0.
int64_t integerText(std::string_view text) {
  if (text.empty()) return 0;
  std::string_view digits = text;
  bool negative = false;
  if (digits.front() == '-' || digits.front() == '+') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return 0;
  // Checked before parsing, so that "+-5" is not read as -5 once the plus is skipped, and a long
  // text with a fraction is not taken for an integer out of range.
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
  }
  int64_t out = 0;
  // std::from_chars accepts a leading minus but no plus, so a plus is stepped over.
  auto [end, ec] =
      std::from_chars(text.data() + (text.front() == '+' ? 1 : 0), text.data() + text.size(), out);
  // Only digits remain at this point, so the sign alone decides which limit is nearest.
  if (ec == std::errc::result_out_of_range) {
    return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
  }
  if (ec != std::errc() || end != text.data() + text.size()) return 0;
  return out;
}

// strconv.FormatFloat(f, 'g', -1, 64): the shortest digits, in exponent
// form when the exponent is below -4 or at least 6.
std::string goFloatText(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "+Inf" : "-Inf";
  char sci[64];
  auto sci_end = std::to_chars(sci, sci + sizeof sci, d, std::chars_format::scientific).ptr;
  std::string_view s(sci, static_cast<size_t>(sci_end - sci));
  size_t e = s.find('e');
  int exp = 0;
  // The exponent's plus sign is skipped for std::from_chars, while a minus is left in so that the
  // number comes out negative.
  std::from_chars(s.data() + e + (s[e + 1] == '+' ? 2 : 1), s.data() + s.size(), exp);
  if (exp < -4 || exp >= 6) return std::string(s);
  char fixed[400];
  auto fixed_end = std::to_chars(fixed, fixed + sizeof fixed, d, std::chars_format::fixed).ptr;
  return std::string(fixed, static_cast<size_t>(fixed_end - fixed));
}

}  // namespace

// The result refers into value or to the shared null, so value must not be a temporary if the
// reference is kept.
const Value& member(const Value& value, std::string_view key) {
  if (!value.is_object()) return nullValue();
  auto it = value.find(key);
  return it == value.end() ? nullValue() : *it;
}

std::string stringMember(const Value& value, std::string_view key) {
  const Value& m = member(value, key);
  return m.is_string() ? m.get<std::string>() : std::string();
}

bool trueMember(const Value& value, std::string_view key) {
  const Value& m = member(value, key);
  return m.is_boolean() && m.get<bool>();
}

// The pointers lead into value's own elements and go stale when that list is changed or destroyed.
std::vector<const Value*> tovraMaps(const Value& value) {
  std::vector<const Value*> out;
  if (!value.is_array()) return out;
  out.reserve(value.size());
  for (const Value& item : value) {
    if (item.is_object() && !item.empty()) out.push_back(&item);
  }
  return out;
}

std::vector<std::string> tovraStringSlice(const Value& value) {
  std::vector<std::string> out;
  if (!value.is_array()) return out;
  for (const Value& item : value) {
    if (item.is_string() && !item.get_ref<const std::string&>().empty()) {
      out.push_back(item.get<std::string>());
    }
  }
  return out;
}

int64_t tovraInt(const Value& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::number_integer:
      return value.get<int64_t>();
    // Unsigned values above the signed maximum would turn negative in a plain cast, so they stop
    // at the maximum.
    case nlohmann::json::value_t::number_unsigned: {
      uint64_t u = value.get<uint64_t>();
      return u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())
                 ? std::numeric_limits<int64_t>::max()
                 : static_cast<int64_t>(u);
    }
    case nlohmann::json::value_t::number_float:
      return clampedDouble(value.get<double>());
    case nlohmann::json::value_t::binary:
      // A binary node stands for a number kept as its source text; one without such text counts as
      // 0.
      if (auto raw = base::json::RawNodeText(value)) return integerText(*raw);
      return 0;
    default:
      return 0;
  }
}

std::string tovraScreenLabel(const Value& node) {
  // An empty label counts as missing, so the search moves on to the next key.
  for (const char* key : {"label", "semantic_name"}) {
    std::string text = stringMember(node, key);
    if (!text.empty()) return text;
  }
  return stringMember(node, "id");
}

Value tovraProductAreas(const Value& stats) {
  Value out = Value::array();
  const Value& areas = member(stats, "product_areas");
  if (!areas.is_object()) return out;
  // The document's objects keep their keys in ascending byte order.
  for (auto it = areas.begin(); it != areas.end(); ++it) {
    // An area whose value is not a number is still listed, with 0 screens.
    out.push_back(Value{{"area", it.key()}, {"screens", tovraInt(it.value())}});
  }
  return out;
}

std::string tovraDefaultText(const Value& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
    case nlohmann::json::value_t::discarded:
      return "<nil>";
    case nlohmann::json::value_t::boolean:
      return value.get<bool>() ? "true" : "false";
    case nlohmann::json::value_t::string:
      return value.get<std::string>();
    case nlohmann::json::value_t::number_integer:
      // Integers take the float route too, so 1000000 prints as "1e+06" and values beyond 2^53 may
      // be rounded. Raw number text, below, is printed unchanged.
      return goFloatText(static_cast<double>(value.get<int64_t>()));
    case nlohmann::json::value_t::number_unsigned:
      return goFloatText(static_cast<double>(value.get<uint64_t>()));
    case nlohmann::json::value_t::number_float:
      return goFloatText(value.get<double>());
    case nlohmann::json::value_t::binary:
      if (auto raw = base::json::RawNodeText(value)) return std::string(*raw);
      return "";
    // Elements are rendered by the same function and strings get no quotes: [1, "a", null] becomes
    // "[1 a <nil>]".
    case nlohmann::json::value_t::array: {
      std::string out = "[";
      for (size_t i = 0; i < value.size(); ++i) {
        if (i > 0) out += ' ';
        out += tovraDefaultText(value[i]);
      }
      return out + "]";
    }
    // Members follow the object's key order: {"a": 1, "b": true} becomes "map[a:1 b:true]".
    case nlohmann::json::value_t::object: {
      std::string out = "map[";
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ' ';
        first = false;
        out += it.key() + ":" + tovraDefaultText(it.value());
      }
      return out + "]";
    }
  }
  return "";
}

// The first form that fits wins, in the order support, relation, connections, then observations
// and variants. So an item with connections never shows its variant count, and one with none of
// these is just its name.
std::string tovraNamedListSummary(const Value& item) {
  std::string name;
  for (const char* key : {"label", "name", "title", "observation_id", "id"}) {
    name = stringMember(item, key);
    if (!name.empty()) break;
  }
  // A support of 0 or less counts as absent and lets the later forms have their turn.
  if (int64_t support = tovraInt(member(item, "support")); support > 0) {
    return fmt::format("{}  support={}", name, support);
  }
  if (std::string relation = stringMember(item, "relation"); !relation.empty()) {
    return fmt::format("{}  {} confidence={}", name, relation,
                       tovraDefaultText(member(item, "confidence")));
  }
  const bool is_object = item.is_object();
  const bool has_observations =
      is_object && (item.contains("observations") || item.contains("observation_count"));
  // Presence decides, not the value: an "observations" member that is no number hides
  // "observation_count" and prints as obs=0.
  const Value& observations = is_object && item.contains("observations")
                                  ? member(item, "observations")
                                  : member(item, "observation_count");
  const bool has_variants = is_object && item.contains("variant_count");
  // For example, label "Home" with 3 connections and 5 observations gives "Home  connections=3
  // obs=5".
  if (is_object && item.contains("connections")) {
    int64_t connections = tovraInt(member(item, "connections"));
    if (has_observations) {
      return fmt::format("{}  connections={} obs={}", name, connections, tovraInt(observations));
    }
    return fmt::format("{}  connections={}", name, connections);
  }
  if (has_observations && has_variants) {
    return fmt::format("{}  obs={} variants={}", name, tovraInt(observations),
                       tovraInt(member(item, "variant_count")));
  }
  if (has_observations) return fmt::format("{}  obs={}", name, tovraInt(observations));
  if (has_variants) {
    return fmt::format("{}  variants={}", name, tovraInt(member(item, "variant_count")));
  }
  return name;
}

}  // namespace tamso::appgraph
