// Command-line flags: typed values, their text forms and the sets that hold
// them. Parsing lives with the command (command.h).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/error.h"

namespace tamso::cli {

// The value behind one flag. Type() names the kind as the schema reports it:
// "bool", "string", "int", "float64", "duration", "stringArray", "stringSlice".
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // Takes one occurrence from the command line.
  virtual base::Status Set(std::string_view text) = 0;
  // The current value as text ("false", "0", "1m30s", "[a,b]").
  virtual std::string String() const = 0;
  virtual std::string_view Type() const = 0;
};

// The built-in kinds keep a T, in the caller's variable or their own.
template <class T>
class TypedValue : public FlagValue {
 public:
  TypedValue(const TypedValue&) = delete;
  TypedValue& operator=(const TypedValue&) = delete;
  const T& Get() const { return *target_; }

 protected:
  TypedValue(T* target, T def) : target_(target ? target : &own_) { *target_ = std::move(def); }
  T& Mutable() { return *target_; }

 private:
  T own_{};
  T* target_;
};

class Flag {
 public:
  Flag(std::string name, std::string usage, std::unique_ptr<FlagValue> value);

  const std::string& name() const { return name_; }
  // One character, or empty.
  const std::string& shorthand() const { return shorthand_; }
  const std::string& usage() const { return usage_; }
  // The default as text, fixed when the flag is declared.
  const std::string& def_value() const { return def_value_; }
  // The value taken when the flag is given without one ("true" for bools).
  const std::string& no_opt_def_val() const { return no_opt_def_val_; }
  bool hidden() const { return hidden_; }
  bool required() const { return required_; }
  // Whether the command line set the flag.
  bool changed() const { return changed_; }
  std::string_view type() const { return value_->Type(); }
  const FlagValue& value() const { return *value_; }
  // The value as the built-in kind T (bool, std::string, int64_t, double,
  // base::Duration, std::vector<std::string>), or null for another kind.
  template <class T>
  const T* ValueAs() const {
    auto* typed = dynamic_cast<const TypedValue<T>*>(value_.get());
    return typed ? &typed->Get() : nullptr;
  }
  const std::map<std::string, std::vector<std::string>>& annotations() const {
    return annotations_;
  }

  // Declaration modifiers; each returns the flag for chaining.
  Flag& Short(char c);
  Flag& Hide();
  Flag& NoOptDefault(std::string value);
  Flag& Require();
  Flag& Annotate(std::string key, std::vector<std::string> values);

  // Sets the value as the command line does (marks the flag changed). The
  // error reads "invalid argument "x" for "-n, --count" flag: <reason>".
  base::Status Set(std::string_view text);

 private:
  std::string name_;
  std::string shorthand_;
  std::string usage_;
  std::string def_value_;
  std::string no_opt_def_val_;
  bool hidden_ = false;
  bool required_ = false;
  bool changed_ = false;
  std::unique_ptr<FlagValue> value_;
  std::map<std::string, std::vector<std::string>> annotations_;
};

// The flags one command declares in one role (its own flags, or the
// persistent ones it passes to its subcommands). Each declaration stores the
// value in *target when one is given, else in the flag itself.
class FlagSet {
 public:
  FlagSet() = default;
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;

  Flag& Bool(std::string name, bool def, std::string usage, bool* target = nullptr);
  Flag& String(std::string name, std::string def, std::string usage, std::string* target = nullptr);
  Flag& Int(std::string name, int64_t def, std::string usage, int64_t* target = nullptr);
  Flag& Float64(std::string name, double def, std::string usage, double* target = nullptr);
  Flag& Duration(std::string name, base::Duration def, std::string usage,
                 base::Duration* target = nullptr);
  // One value per occurrence, never split.
  Flag& StringArray(std::string name, std::vector<std::string> def, std::string usage,
                    std::vector<std::string>* target = nullptr);
  // Each occurrence split at commas (CSV quoting allowed).
  Flag& StringSlice(std::string name, std::vector<std::string> def, std::string usage,
                    std::vector<std::string>* target = nullptr);
  // Any other value kind.
  Flag& Add(std::string name, std::string usage, std::unique_ptr<FlagValue> value);

  Flag* Lookup(std::string_view name) const;
  Flag* ShorthandLookup(char c) const;
  // In declaration order.
  std::vector<Flag*> All() const;
  bool empty() const { return flags_.empty(); }

 private:
  std::vector<std::unique_ptr<Flag>> flags_;
};

// Flags sorted by name, the order of help, schema and completion.
std::vector<Flag*> SortedByName(std::vector<Flag*> flags);

// Whether a flag is a time-out: named "timeout" or "<something>-timeout".
// A time-out declared as a number or a duration refuses a value below zero
// as the command line is read, before any handler runs; 0 keeps the meaning
// its command gives it.
bool IsTimeoutFlagName(std::string_view name);

}  // namespace tamso::cli
