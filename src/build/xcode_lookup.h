// Package-private: the directory lookups that detection and the Xcode helpers
// share. "First" means first in ascending byte order of the entry names; an
// entry's extension is its name from the last dot. Entries count whatever
// their type; a directory that cannot be listed counts as empty.
#pragma once

#include <string>

namespace tamso::build {

// Whether the path exists and is not a directory (following links).
bool fileExists(const std::string& path);

// The first ".xcworkspace" entry of dir, else the first of dir/ios as
// "ios/<name>", else empty. When dir itself cannot be listed, ios is not
// looked at.
std::string findXcodeWorkspace(const std::string& dir);
// The same with ".xcodeproj".
std::string findXcodeProject(const std::string& dir);
// The first matching entry of dir alone.
std::string findXcodeWorkspaceIn(const std::string& dir);
std::string findXcodeProjectIn(const std::string& dir);
// Whether dir, or dir/ios when that is a directory, has an entry with the
// extension ".xcodeproj" or ".xcworkspace". False when dir cannot be listed.
bool hasXcodeProject(const std::string& dir);

}  // namespace tamso::build
