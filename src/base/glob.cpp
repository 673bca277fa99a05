#include "base/glob.h"

#include "base/text.h"

namespace tamso::base::glob {

namespace {

constexpr char kSeparator = '/';

struct Chunk {
  bool star;
  std::string_view chunk;
  std::string_view rest;
};

// Splits off the leading stars and the text up to the next star outside a class.
Chunk ScanChunk(std::string_view pattern) {
  bool star = false;
  while (!pattern.empty() && pattern[0] == '*') {
    pattern.remove_prefix(1);
    star = true;
  }
  bool in_range = false;
  size_t i = 0;
  for (; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c == '\\') {
      if (i + 1 < pattern.size()) ++i;  // a trailing backslash fails in MatchChunk
    } else if (c == '[') {
      in_range = true;
    } else if (c == ']') {
      in_range = false;
    } else if (c == '*' && !in_range) {
      break;
    }
  }
  return {star, pattern.substr(0, i), pattern.substr(i)};
}

// One character of a class, possibly escaped.
bool GetEsc(std::string_view& chunk, char32_t& r) {
  if (chunk.empty() || chunk[0] == '-' || chunk[0] == ']') return false;
  if (chunk[0] == '\\') {
    chunk.remove_prefix(1);
    if (chunk.empty()) return false;
  }
  text::DecodedRune d = text::DecodeRune(chunk);
  r = d.rune;
  chunk.remove_prefix(d.size);
  if (d.rune == text::kRuneError && d.size == 1) return false;
  return !chunk.empty();
}

struct ChunkMatch {
  bool ok = false;
  bool bad = false;
  std::string_view rest;
};

// Matches chunk against the start of s. After a mismatch the rest of the chunk
// is still read so that a malformed pattern is reported.
ChunkMatch MatchChunk(std::string_view chunk, std::string_view s) {
  bool failed = false;
  while (!chunk.empty()) {
    if (!failed && s.empty()) failed = true;
    switch (chunk[0]) {
      case '[': {
        char32_t r = 0;
        if (!failed) {
          text::DecodedRune d = text::DecodeRune(s);
          r = d.rune;
          s.remove_prefix(d.size);
        }
        chunk.remove_prefix(1);
        bool negated = false;
        if (!chunk.empty() && chunk[0] == '^') {
          negated = true;
          chunk.remove_prefix(1);
        }
        bool match = false;
        int nrange = 0;
        for (;;) {
          if (!chunk.empty() && chunk[0] == ']' && nrange > 0) {
            chunk.remove_prefix(1);
            break;
          }
          char32_t lo, hi;
          if (!GetEsc(chunk, lo)) return {.bad = true};
          hi = lo;
          if (chunk[0] == '-') {
            chunk.remove_prefix(1);
            if (!GetEsc(chunk, hi)) return {.bad = true};
          }
          if (lo <= r && r <= hi) match = true;
          ++nrange;
        }
        if (match == negated) failed = true;
        break;
      }
      case '?':
        if (!failed) {
          if (s[0] == kSeparator) failed = true;
          s.remove_prefix(text::DecodeRune(s).size);
        }
        chunk.remove_prefix(1);
        break;
      case '\\':
        chunk.remove_prefix(1);
        if (chunk.empty()) return {.bad = true};
        [[fallthrough]];
      default:
        if (!failed) {
          if (chunk[0] != s[0]) failed = true;
          s.remove_prefix(1);
        }
        chunk.remove_prefix(1);
        break;
    }
  }
  if (failed) return {};
  return {.ok = true, .rest = s};
}

}  // namespace

const Error& ErrBadPattern() {
  static const Error* err = new Error("syntax error in pattern");
  return *err;
}

Result<bool> Match(std::string_view pattern, std::string_view name) {
  while (!pattern.empty()) {
    Chunk c = ScanChunk(pattern);
    pattern = c.rest;
    if (c.star && c.chunk.empty()) {
      // A trailing star matches the rest of the name unless it has a separator.
      return name.find(kSeparator) == std::string_view::npos;
    }
    ChunkMatch m = MatchChunk(c.chunk, name);
    // The last chunk must use up the name; otherwise a star may still help.
    if (m.ok && (m.rest.empty() || !pattern.empty())) {
      name = m.rest;
      continue;
    }
    if (m.bad) return ErrBadPattern();
    bool advanced = false;
    if (c.star) {
      // Let the star take i+1 more characters (never a separator).
      for (size_t i = 0; i < name.size() && name[i] != kSeparator; ++i) {
        ChunkMatch t = MatchChunk(c.chunk, name.substr(i + 1));
        if (t.ok) {
          if (pattern.empty() && !t.rest.empty()) continue;
          name = t.rest;
          advanced = true;
          break;
        }
        if (t.bad) return ErrBadPattern();
      }
    }
    if (advanced) continue;
    // Before reporting a mismatch, check that the rest of the pattern is well formed.
    while (!pattern.empty()) {
      Chunk rest = ScanChunk(pattern);
      pattern = rest.rest;
      if (MatchChunk(rest.chunk, "").bad) return ErrBadPattern();
    }
    return false;
  }
  return name.empty();
}

}  // namespace tamso::base::glob
