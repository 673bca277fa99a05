/*
 * Reads a text body for a command from a flag value, a file or standard input, and checks it
 * against byte and character limits. readCommandBody picks the source from the flags set on the
 * command, so addCommandBodyFlags must have registered them before parsing. Input from a file or
 * stream is read with a bound, then measured, trimmed and measured again. The annotation functions
 * are the same path with a fixed label and limit.
 */
#include "cmd/io/body.h"

#include <fcntl.h>

#include <algorithm>
#include <istream>

#include "base/text.h"
#include "platform/fs/fs.h"

namespace tamso::cmd {

namespace {

base::Error emptyBody(std::string_view kind) {
  return base::Error(std::string(kind) + " cannot be empty");
}

base::Error overLimit(std::string_view kind, int64_t limit, bool characters) {
  return base::Error(std::string(kind) + " exceeds " + formatCommandBodyLimit(limit, characters));
}

// At most max bytes of in; a stream failure other than end of file is an error.
base::Result<std::string> readAtMost(std::istream& in, size_t max) {
  std::string out;
  char buf[8192];
  while (out.size() < max) {
    // The last request is cut to what is still allowed: with max 10000, the first read asks for
    // 8192 bytes and the second for 1808.
    size_t want = std::min(sizeof buf, max - out.size());
    in.read(buf, static_cast<std::streamsize>(want));
    std::streamsize got = in.gcount();
    out.append(buf, static_cast<size_t>(got));
    if (in.bad()) return base::Error("read standard input: input/output error");
    // A short read means the end of the input. Its bytes were appended above, so a final partial
    // block is not lost.
    if (got < static_cast<std::streamsize>(want)) break;
  }
  // A short read sets both the end-of-file and fail bits. They are cleared so that reaching the
  // end does not leave the stream in a failed state for its next user.
  in.clear(in.rdstate() & ~std::ios::failbit & ~std::ios::eofbit);
  return out;
}

}  // namespace

void addCommandBodyFlags(cli::Command& cmd, commandBodyOptions& options, std::string body_usage) {
  cmd.Flags().String("body", "", std::move(body_usage), &options.body);
  cmd.Flags().String("body-file", "", "Read body from a file, or - for stdin", &options.bodyFile);
}

std::string formatCommandBodyLimit(int64_t limit, bool characters) {
  if (characters) return std::to_string(limit) + " characters";
  // Only this exact value gets the short form; 131072 is shown as "131072 bytes".
  if (limit == 65536) return "64 KiB";
  return std::to_string(limit) + " bytes";
}

base::Status enforceCommandBodyLimit(std::string_view body, std::string_view kind,
                                     int64_t byte_limit, int64_t char_limit) {
  if (byte_limit > 0 && static_cast<int64_t>(body.size()) > byte_limit) {
    return overLimit(kind, byte_limit, false);
  }
  if (char_limit > 0 && static_cast<int64_t>(base::text::RuneCount(body)) > char_limit) {
    return overLimit(kind, char_limit, true);
  }
  return base::Ok();
}

base::Result<std::string> readCommandBody(const cli::Command& cmd, std::string_view body,
                                          std::string_view body_file, std::string_view kind,
                                          int64_t byte_limit, int64_t char_limit) {
  bool has_body = cmd.Changed("body");
  bool has_file = cmd.Changed("body-file");
  // Equality covers both wrong cases at once: neither flag given, and both given.
  if (has_body == has_file) return base::Error("exactly one of --body or --body-file is required");

  if (has_body) {
    std::string text(base::text::TrimSpace(body));
    if (text.empty()) return emptyBody(kind);
    TAMSO_TRY(enforceCommandBodyLimit(text, kind, byte_limit, char_limit));
    return text;
  }

  int64_t bound = 65536;
  if (char_limit > 0) {
    // A UTF-8 character takes at most four bytes, so 4000 characters fit in 16000; the bound
    // becomes 16001, or the byte limit if that is lower.
    bound = 4 * char_limit + 1;
    if (byte_limit > 0 && byte_limit < bound) bound = byte_limit;
  } else if (byte_limit > 0) {
    bound = byte_limit;
  }
  // One byte beyond the bound lets an input that is too long show itself: with a limit of 65536,
  // up to 65537 bytes are requested.
  size_t max = static_cast<size_t>(bound) + 1;

  std::string raw;
  if (body_file == "-") {
    raw = TAMSO_TRY(readAtMost(cmd.In(), max));
  } else {
    std::string path(body_file);
    platform::fs::Fd fd = TAMSO_TRY(platform::fs::Open(path, O_RDONLY));
    raw = TAMSO_TRY(platform::fs::ReadAll(fd.get(), max, path));
  }
  // Measured before trimming, because trimming a cut-off input could bring it back under the limit
  // and hide that more text followed.
  if (byte_limit > 0 && static_cast<int64_t>(raw.size()) > byte_limit) {
    return overLimit(kind, byte_limit, false);
  }
  std::string text(base::text::TrimSpace(raw));
  if (text.empty()) return emptyBody(kind);
  // The byte limit is passed as 0, meaning none, since the raw input has already passed it.
  TAMSO_TRY(enforceCommandBodyLimit(text, kind, 0, char_limit));
  return text;
}

void addAnnotationBodyFlags(cli::Command& cmd, commandBodyOptions& options) {
  addCommandBodyFlags(cmd, options, "Plain-text comment body");
}

base::Result<std::string> readAnnotationBody(const cli::Command& cmd,
                                             const commandBodyOptions& options) {
  return readCommandBody(cmd, options.body, options.bodyFile, "annotation body",
                         kAnnotationBodyByteLimit, 0);
}

}  // namespace tamso::cmd
