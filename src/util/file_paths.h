// Lexical path operations with Go's filepath semantics on "/"-separated
// paths, and the few file-system steps that resolve a path as a whole.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::util::paths {

// Go's filepath.Clean: repeated separators collapsed, "." elements dropped,
// ".." dropped with the element before it (and at the root), no trailing
// separator; an empty result is ".".
std::string Clean(std::string_view path);

// Go's filepath.Join: the non-empty elements joined by "/" and cleaned; ""
// when all are empty.
std::string Join(std::initializer_list<std::string_view> elems);

bool IsAbs(std::string_view path);

// Go's filepath.Dir and filepath.Base.
std::string Dir(std::string_view path);
std::string Base(std::string_view path);

// Go's filepath.Rel: a lexical path that joined onto base gives target.
// Fails when only one of them is absolute or base climbs above target's
// known part.
base::Result<std::string> Rel(std::string_view base, std::string_view target);

// Go's filepath.Abs: the path joined onto the current directory when it is
// relative, then cleaned.
base::Result<std::string> Abs(std::string_view path);

// Go's filepath.EvalSymlinks for an absolute path: every symbolic link
// resolved; the path must exist.
base::Result<std::string> EvalSymlinks(const std::string& path);

// The number of elements of a clean relative path ("." has none).
size_t ComponentCount(std::string_view rel);

}  // namespace tamso::util::paths
