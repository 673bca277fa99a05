/*
 * Implements the flag kinds and the sets that hold them. The typed declaring methods wrap the
 * caller's variable, or storage inside the value when no target is given, and hand the result to
 * Add, which appends a Flag owned by the set. Command-line text passes through Flag::Set to the
 * value's own Set, which parses first and stores afterwards. Flag::Set then either marks the flag
 * changed or wraps the reason in a message naming the flag. The default's text is taken in the
 * Flag constructor, before a command line can alter the value.
 */
#include "cli/flag.h"

#include <algorithm>
#include <cassert>

#include "base/gotext.h"
#include "cli/value_text.h"

namespace tamso::cli {

namespace {

// What a value of each kind must look like, for the error of a value that
// does not read.
constexpr std::string_view kTakesBool = "it takes true or false";
constexpr std::string_view kTakesInt = "it takes a whole number";
// Used when the parser reports a range error, so that a well-formed but too large number is not
// called something other than a number.
constexpr std::string_view kTakesIntInRange =
    "it takes a whole number from -9223372036854775808 to 9223372036854775807";
constexpr std::string_view kTakesFloat = "it takes a number";
constexpr std::string_view kTakesFloatInRange = "it takes a number within ±1.8e308";
constexpr std::string_view kTakesDuration = "it takes a duration such as 30s, 5m or 1h30m";
constexpr std::string_view kNoNegativeTimeout = "a time-out cannot be negative";

class BoolValue : public TypedValue<bool> {
 public:
  // The base constructor writes def through the pointer at once, so declaring a flag overwrites
  // whatever the caller's variable held.
  BoolValue(bool* target, bool def) : TypedValue(target, def) {}
  base::Status Set(std::string_view text) override {
    auto v = detail::ParseBool(text);
    // The parser's own error is dropped for a plain statement of what is accepted; Flag::Set adds
    // the rejected text and the flag's name.
    if (!v.ok()) return base::Error(std::string(kTakesBool));
    Mutable() = *v;
    return base::Ok();
  }
  std::string String() const override { return Get() ? "true" : "false"; }
  std::string_view Type() const override { return "bool"; }
};

class StringValue : public TypedValue<std::string> {
 public:
  StringValue(std::string* target, std::string def) : TypedValue(target, std::move(def)) {}
  base::Status Set(std::string_view text) override {
    Mutable() = std::string(text);
    return base::Ok();
  }
  std::string String() const override { return Get(); }
  std::string_view Type() const override { return "string"; }
};

class IntValue : public TypedValue<int64_t> {
 public:
  IntValue(int64_t* target, int64_t def, bool timeout)
      : TypedValue(target, def), timeout_(timeout) {}
  base::Status Set(std::string_view text) override {
    auto v = detail::ParseInt(text);
    if (!v.ok()) {
      return base::Error(
          std::string(detail::IsRangeError(v.error()) ? kTakesIntInRange : kTakesInt));
    }
    // Checked before the store, so a refused time-out leaves the earlier value in place. Zero
    // passes.
    if (timeout_ && *v < 0) return base::Error(std::string(kNoNegativeTimeout));
    Mutable() = *v;
    return base::Ok();
  }
  std::string String() const override { return std::to_string(Get()); }
  std::string_view Type() const override { return "int"; }

 private:
  bool timeout_;
};

class Float64Value : public TypedValue<double> {
 public:
  Float64Value(double* target, double def) : TypedValue(target, def) {}
  base::Status Set(std::string_view text) override {
    auto v = detail::ParseFloat(text);
    if (!v.ok()) {
      return base::Error(
          std::string(detail::IsRangeError(v.error()) ? kTakesFloatInRange : kTakesFloat));
    }
    Mutable() = *v;
    return base::Ok();
  }
  std::string String() const override {
    return base::FormatFloat(Get(), base::FloatForm::kStrconvG);
  }
  std::string_view Type() const override { return "float64"; }
};

class DurationValue : public TypedValue<base::Duration> {
 public:
  DurationValue(base::Duration* target, base::Duration def, bool timeout)
      : TypedValue(target, def), timeout_(timeout) {}
  base::Status Set(std::string_view text) override {
    auto v = base::ParseDuration(text);
    if (!v.ok()) return base::Error(std::string(kTakesDuration));
    // The same rule as for whole numbers: "-5s" is refused, "0s" is accepted.
    if (timeout_ && *v < base::Duration::zero()) {
      return base::Error(std::string(kNoNegativeTimeout));
    }
    Mutable() = *v;
    return base::Ok();
  }
  std::string String() const override { return base::FormatDuration(Get()); }
  std::string_view Type() const override { return "duration"; }

 private:
  bool timeout_;
};

// The two list kinds: the first occurrence replaces the default, later ones
// append.
class StringListValue : public TypedValue<std::vector<std::string>> {
 public:
  StringListValue(std::vector<std::string>* target, std::vector<std::string> def, bool split)
      : TypedValue(target, std::move(def)), split_(split) {}
  base::Status Set(std::string_view text) override {
    std::vector<std::string> items;
    // Split mode turns "a,b" into two items; otherwise the text is one item, commas included.
    if (split_) {
      items = TAMSO_TRY(detail::ReadCSVRecord(text));
    } else {
      items.emplace_back(text);
    }
    // Runs after the items are read. With default [a], the occurrences "b,c" and "d" in split mode
    // give [b,c] and then [b,c,d]; seen_ keeps the second from clearing the first.
    if (!seen_) Mutable().clear();
    seen_ = true;
    Mutable().insert(Mutable().end(), items.begin(), items.end());
    return base::Ok();
  }
  std::string String() const override { return "[" + detail::WriteCSVRecord(Get()) + "]"; }
  std::string_view Type() const override { return split_ ? "stringSlice" : "stringArray"; }

 private:
  bool split_;
  bool seen_ = false;
};

}  // namespace

Flag::Flag(std::string name, std::string usage, std::unique_ptr<FlagValue> value)
    : name_(std::move(name)), usage_(std::move(usage)), value_(std::move(value)) {
  // Reads the member, because the parameter has already been moved from.
  def_value_ = value_->String();
  // Lets a bare "--name" mean true. NoOptDefault, called later in the chain, can replace it.
  if (value_->Type() == "bool") no_opt_def_val_ = "true";
}

Flag& Flag::Short(char c) {
  shorthand_ = std::string(1, c);
  return *this;
}

Flag& Flag::Hide() {
  hidden_ = true;
  return *this;
}

Flag& Flag::NoOptDefault(std::string value) {
  no_opt_def_val_ = std::move(value);
  return *this;
}

Flag& Flag::Require() {
  required_ = true;
  return *this;
}

Flag& Flag::Annotate(std::string key, std::vector<std::string> values) {
  // A second call with the same key replaces the earlier values.
  annotations_[std::move(key)] = std::move(values);
  return *this;
}

// On failure changed_ keeps its earlier state, so a flag that was never set successfully still
// reads as unchanged.
base::Status Flag::Set(std::string_view text) {
  base::Status st = value_->Set(text);
  if (!st.ok()) {
    std::string label = shorthand_.empty() ? "--" + name_ : "-" + shorthand_ + ", --" + name_;
    return base::Error("invalid argument " + base::Quote(text) + " for " + base::Quote(label) +
                       " flag: " + st.error().text());
  }
  changed_ = true;
  return base::Ok();
}

Flag& FlagSet::Bool(std::string name, bool def, std::string usage, bool* target) {
  return Add(std::move(name), std::move(usage), std::make_unique<BoolValue>(target, def));
}

Flag& FlagSet::String(std::string name, std::string def, std::string usage, std::string* target) {
  return Add(std::move(name), std::move(usage),
             std::make_unique<StringValue>(target, std::move(def)));
}

// "connect-timeout" matches; "timeouts" and "readtimeout" do not, since the suffix needs its
// hyphen.
bool IsTimeoutFlagName(std::string_view name) {
  return name == "timeout" || name.ends_with("-timeout");
}

Flag& FlagSet::Int(std::string name, int64_t def, std::string usage, int64_t* target) {
  // Worked out before the return statement moves the name away.
  const bool timeout = IsTimeoutFlagName(name);
  return Add(std::move(name), std::move(usage), std::make_unique<IntValue>(target, def, timeout));
}

Flag& FlagSet::Float64(std::string name, double def, std::string usage, double* target) {
  return Add(std::move(name), std::move(usage), std::make_unique<Float64Value>(target, def));
}

Flag& FlagSet::Duration(std::string name, base::Duration def, std::string usage,
                        base::Duration* target) {
  const bool timeout = IsTimeoutFlagName(name);
  return Add(std::move(name), std::move(usage),
             std::make_unique<DurationValue>(target, def, timeout));
}

Flag& FlagSet::StringArray(std::string name, std::vector<std::string> def, std::string usage,
                           std::vector<std::string>* target) {
  return Add(std::move(name), std::move(usage),
             std::make_unique<StringListValue>(target, std::move(def), false));
}

Flag& FlagSet::StringSlice(std::string name, std::vector<std::string> def, std::string usage,
                           std::vector<std::string>* target) {
  return Add(std::move(name), std::move(usage),
             std::make_unique<StringListValue>(target, std::move(def), true));
}

Flag& FlagSet::Add(std::string name, std::string usage, std::unique_ptr<FlagValue> value) {
  // A name declared twice in one set is a programming error.
  assert(Lookup(name) == nullptr);
  // Each flag has its own allocation, so references and pointers handed out earlier stay valid
  // when the vector grows. Modifier chaining and stored Flag pointers depend on this.
  flags_.push_back(std::make_unique<Flag>(std::move(name), std::move(usage), std::move(value)));
  return *flags_.back();
}

// A linear search for the exact name, case included; null when the set has no such flag.
Flag* FlagSet::Lookup(std::string_view name) const {
  for (const auto& f : flags_) {
    if (f->name() == name) return f.get();
  }
  return nullptr;
}

Flag* FlagSet::ShorthandLookup(char c) const {
  for (const auto& f : flags_) {
    // The size test comes first because a flag without a shorthand holds an empty string.
    if (f->shorthand().size() == 1 && f->shorthand()[0] == c) return f.get();
  }
  return nullptr;
}

// The pointers stay owned by the set and must not outlive it, though the flags can be changed
// through them.
std::vector<Flag*> FlagSet::All() const {
  std::vector<Flag*> out;
  out.reserve(flags_.size());
  for (const auto& f : flags_)
    out.push_back(f.get());
  return out;
}

std::vector<Flag*> SortedByName(std::vector<Flag*> flags) {
  // Names compare bytewise, so upper-case letters sort before lower-case ones. Stability keeps
  // flags of equal name, as may come from different sets, in the order given.
  std::stable_sort(flags.begin(), flags.end(),
                   [](const Flag* a, const Flag* b) { return a->name() < b->name(); });
  return flags;
}

}  // namespace tamso::cli
