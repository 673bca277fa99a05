// The catalogue of the agent skills the program ships.
#pragma once

#include <string>
#include <vector>

namespace tamso::skillcatalog {

// The names of the catalogue's skills, in catalogue order.
std::vector<std::string> Names();

}  // namespace tamso::skillcatalog
