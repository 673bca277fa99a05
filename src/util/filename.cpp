/*
 * Makes file names out of names the program does not choose. Test names are rewritten to a small
 * character set and capped in length, while a service's file name is accepted unchanged or
 * refused. SafeTestPath puts the sanitized name under the tests directory and checks the resulting
 * path again.
 */
#include "util/filename.h"

#include "base/encoding.h"
#include "base/gotext.h"
#include "base/text.h"
#include "platform/term/control_text.h"
#include "util/file_paths.h"

namespace tamso::util {

namespace {

// Capitals are missing because the caller lowers the name first. Dots and slashes are missing too,
// so no result can hold a separator or "..".
bool Kept(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
}

bool IsControl(char32_t r) {
  return r < 0x20 || (r >= 0x7F && r <= 0x9F);
}

constexpr size_t kStemDigestDigits = 16;

bool IsContinuationByte(char c) {
  return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

}  // namespace

std::string SanitizeForFilename(std::string_view name) {
  std::string lowered = base::text::ToLower(name);
  std::string kept;
  for (char c : lowered) {
    if (c == ' ') c = '-';
    // Dropped characters do not end a run of "-": "Log In - (v2)!" becomes "log-in-v2".
    if (!Kept(c)) continue;
    // A run of "-" becomes one.
    if (c == '-' && !kept.empty() && kept.back() == '-') continue;
    kept += c;
  }
  size_t first = kept.find_first_not_of('-');
  if (first == std::string::npos) return "";
  size_t last = kept.find_last_not_of('-');
  return CapFileStem(std::string_view(kept).substr(first, last - first + 1));
}

// The digest is taken over the whole stem, so long stems with the same beginning still get
// different names. The cut start, "-" and 16 digits together stay within kMaxFileStem.
std::string CapFileStem(std::string_view stem) {
  if (stem.size() <= kMaxFileStem) return std::string(stem);
  size_t keep = kMaxFileStem - 1 - kStemDigestDigits;
  // stem[keep] is the first byte cut off; while it continues a character, the cut moves back so
  // that no character is split.
  while (keep > 0 && IsContinuationByte(stem[keep]))
    --keep;
  std::string_view start = stem.substr(0, keep);
  while (!start.empty() && start.back() == '-')
    start.remove_suffix(1);
  return std::string(start) + "-" + base::Sha256Hex(stem).substr(0, kStemDigestDigits);
}

std::string TestFileStem(std::string_view name, std::string_view remote_id) {
  std::string stem = SanitizeForFilename(name);
  if (!stem.empty()) return stem;
  std::string id = SanitizeForFilename(base::text::TrimSpace(remote_id));
  // With no usable name, the id "A1B2C3D4E5" gives "test-a1b2c3d4", and an empty id gives
  // "test-import".
  if (id.size() > 8) id.resize(8);
  return "test-" + (id.empty() ? std::string("import") : id);
}

base::Result<std::string> SafeTestPath(const std::string& tests_dir, std::string_view alias) {
  std::string sanitized = SanitizeForFilename(alias);
  if (sanitized.empty()) {
    return base::Error("test alias " + base::Quote(alias) + " is empty after sanitization");
  }
  std::string joined = paths::Join({tests_dir, sanitized + ".yaml"});
  auto abs_dir = paths::Abs(tests_dir);
  if (!abs_dir.ok()) return base::Error::Wrap("cannot resolve tests directory", abs_dir.error());
  auto abs_path = paths::Abs(joined);
  if (!abs_path.ok()) return base::Error::Wrap("cannot resolve test path", abs_path.error());
  // The added "/" keeps a sibling such as "/x/tests2" from passing as inside "/x/tests".
  if (!abs_path->starts_with(*abs_dir + "/")) {
    return base::Error("test alias " + base::Quote(alias) +
                       " resolves outside the tests directory");
  }
  // The path is returned as joined, so a relative tests_dir gives a relative path.
  return joined;
}

base::Result<std::string> SafeServiceFileName(std::string_view name) {
  bool safe = !name.empty() && name != "." && name != "..";
  for (size_t i = 0; safe && i < name.size();) {
    const base::text::DecodedRune r = base::text::DecodeRune(name.substr(i));
    // An invalid byte counts as itself, so a stray C1 byte is caught too.
    const bool invalid = r.rune == base::text::kRuneError && r.size == 1;
    const char32_t code = invalid ? static_cast<unsigned char>(name[i]) : r.rune;
    // The backslash is refused as well as "/", though only the latter separates paths in
    // file_paths.
    if (code == '/' || code == '\\' || IsControl(code) ||
        platform::term::IsHiddenFormatCharacter(code)) {
      safe = false;
    }
    i += r.size;
  }
  if (!safe) {
    return base::Error("refusing to save a file under the unsafe name " + base::Quote(name) +
                       " given by the service");
  }
  return std::string(name);
}

}  // namespace tamso::util
