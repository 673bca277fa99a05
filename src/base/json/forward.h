// Forward declarations of the JSON library's value types, for headers that
// only name them (by reference, or as a return type); the full library is
// base/json/value.h.
#pragma once

#include <nlohmann/json_fwd.hpp>
