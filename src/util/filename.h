// Safe file names: a test's name becomes a file name that stays inside the
// tests directory, and a name the service suggests for a download names one
// file in the destination directory.
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace tamso::util {

// The longest stem of a test file: with ".yaml" it fills the 255 bytes a file
// name may take on the common file systems.
inline constexpr size_t kMaxFileStem = 250;

// Lower case, spaces to "-", only a-z, 0-9, "-" and "_" kept, runs of "-"
// folded into one, "-" trimmed from both ends, then capped (CapFileStem).
// "Login Flow" is "login-flow".
std::string SanitizeForFilename(std::string_view name);

// A stem of at most kMaxFileStem bytes: a longer one keeps its first bytes
// (cut between two UTF-8 characters, without a trailing "-") and "-" with 16
// hexadecimal digits of the whole stem's SHA-256, so that two long stems
// that share their start stay apart. A stem that fits is returned as it is,
// so every file name that could be written before is still found.
std::string CapFileStem(std::string_view stem);

// The tests directory joined with the sanitized (and capped) alias and
// ".yaml". Fails when
// nothing is left of the alias or the path would leave the directory.
base::Result<std::string> SafeTestPath(const std::string& tests_dir, std::string_view alias);

// The stem of a test's local file, on every road that makes one (a pull, a
// discovery, a create, the hub): the name through SanitizeForFilename, or,
// for a name that keeps nothing (no ASCII letter or digit: "登录"), "test-"
// and the first 8 characters of the service's id ("test-import" without one).
std::string TestFileStem(std::string_view name, std::string_view remote_id);

// A file name the service gives for a file saved here, checked before
// anything is written: refused when it is empty, "." or "..", or holds a
// slash, a backslash or a control character (C0, DEL, C1), since it could
// then step out of the destination directory or name no plain file; and
// when it holds a character the terminal floor strips as hidden (the
// bidirectional overrides, embeddings, isolates and marks, zero-width and
// invisible ones: platform::term::IsHiddenFormatCharacter), since the name a
// listing then shows is not the file's.
base::Result<std::string> SafeServiceFileName(std::string_view name);

}  // namespace tamso::util
