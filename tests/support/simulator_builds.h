// A simulator app as Xcode leaves it below a home's DerivedData
// (~/Library/Developer/Xcode/DerivedData/Shop-abcdef/...), for the dev loops
// that upload it instead of building.
//
//   TempDir home;
//   std::time_t built = harness::PlantSimulatorBuild(home, {{"Info.plist", "<plist/>"}},
//                                                    std::chrono::hours(5));
//   // with TZ=UTC: "... 5h old (built " + harness::ShownBuildTime(built) + ")"
#pragma once

#include <chrono>
#include <ctime>
#include <map>
#include <string>

#include "support/temp_dirs.h"

namespace tamso::harness {

// The folder of the planted app, relative to the home.
inline constexpr char kSimulatorApp[] =
    "Library/Developer/Xcode/DerivedData/Shop-abcdef/Build/Products/Debug-iphonesimulator/"
    "Shop.app";

// Writes files (relative to the app) into the app of the project Shop below
// home; the app and its files were last changed age ago. Returns that time.
std::time_t PlantSimulatorBuild(const TempDir& home,
                                const std::map<std::string, std::string>& files,
                                std::chrono::seconds age);

// "Tue Mar 4 09:30": a time as the program shows when a build was made, in UTC.
std::string ShownBuildTime(std::time_t t);

}  // namespace tamso::harness
