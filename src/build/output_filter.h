// Package-private: the pieces of FilterBuildOutputLine. Each looks at the
// line with its leading blanks and tabs removed.
#pragma once

#include <string>
#include <string_view>

namespace tamso::build {

// Whether the line is shown at all.
bool shouldShowBuildLine(std::string_view line);
// The short form of a shown line ("Compiling View.swift", "Linking App").
std::string shortenBuildLine(std::string_view line);

// The text between the first "in target '" and the next "'"; empty when
// either is missing.
std::string extractTarget(std::string_view line);
// The last path element of the first blank-separated field that contains "/"
// and names a Swift, Objective-C, C or C++ source; empty when none does.
std::string extractFilenameFromCompileLine(std::string_view line);
std::string extractLastPathComponent(std::string_view path);

}  // namespace tamso::build
