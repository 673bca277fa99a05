// Property lists (XML or binary) decoded into a map of top-level keys.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::platform::plist {

struct Value {
  enum class Kind { kString, kBool, kOther };
  Kind kind = Kind::kOther;
  std::string str;       // kString
  bool boolean = false;  // kBool
};

// The top-level dictionary of an XML or binary property list; any other
// input (including a list whose root is not a dictionary) fails. When libplist
// cannot be loaded the error's payload is a platform::dynlib::LoadError.
base::Result<std::map<std::string, Value>> DecodeDictionary(std::string_view data);

}  // namespace tamso::platform::plist
