/*
 * Decides whether an archive's member list may be extracted, before any member is written. The zip
 * and tar readers each turn their entries into archiveMember values with forward slashes, and
 * validateArchiveMembers checks names, links and collisions on the whole list. Paths are compared
 * by archivePathKey, which ignores case and Unicode composition, so names that a case-insensitive
 * file system would merge count as equal. The resulting layout keeps the members in archive order,
 * which the later extraction relies on, and maps the key of each link to its member.
 */
#include "build/archive_safety.h"

#include <utf8proc.h>

#include <cstdlib>
#include <unordered_set>

#include "base/gotext.h"
#include "base/text.h"
#include "build/joined_error.h"
#include "platform/archive/tar_reader.h"
#include "platform/archive/zip_reader.h"

namespace tamso::build {

namespace archive = platform::archive;

namespace {

base::Error Msg(std::string text) {
  return base::Error(std::move(text));
}

base::Error EntryError(std::string_view name, const base::Error& cause) {
  return base::Error::Wrap("unsafe archive entry " + base::Quote(name), cause);
}
base::Error EntryMessage(std::string_view name, std::string_view what) {
  return Msg("unsafe archive entry " + base::Quote(name) + ": " + std::string(what));
}
base::Error LinkMessage(std::string_view name, std::string_view what) {
  return Msg("unsafe archive link " + base::Quote(name) + ": " + std::string(what));
}

// Returns the text unchanged if the library reports an error. The library allocates the output, so
// it is freed on both paths; the explicit length keeps embedded zero bytes.
std::string MapValid(std::string_view s, utf8proc_option_t opts) {
  utf8proc_uint8_t* out = nullptr;
  utf8proc_ssize_t n = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                                    static_cast<utf8proc_ssize_t>(s.size()), &out, opts);
  if (n < 0) {
    std::free(out);
    return std::string(s);
  }
  std::string r(reinterpret_cast<char*>(out), static_cast<size_t>(n));
  std::free(out);
  return r;
}

// Applies the mapping to every run of valid UTF-8; other bytes stay as they are.
std::string MapText(std::string_view s, utf8proc_option_t opts) {
  // The library rejects a whole string for one bad byte, so the text is cut there: "a", 0xFF, "b"
  // maps "a" and "b" separately and copies 0xFF between them. run marks the start of the valid
  // stretch not yet mapped.
  std::string out;
  size_t run = 0, i = 0;
  while (i < s.size()) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    utf8proc_int32_t cp;
    utf8proc_ssize_t n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data() + i),
                                          static_cast<utf8proc_ssize_t>(s.size() - i), &cp);
    if (n > 0) {
      i += static_cast<size_t>(n);
      continue;
    }
    out += MapValid(s.substr(run, i - run), opts);
    out.push_back(s[i]);
    ++i;
    run = i;
  }
  out += MapValid(s.substr(run), opts);
  return out;
}

bool AllASCII(std::string_view s) {
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// Empty parts are kept, so "a//b" gives three; the callers skip them.
std::vector<std::string_view> Split(std::string_view s) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (;;) {
    size_t slash = s.find('/', start);
    if (slash == std::string_view::npos) {
      out.push_back(s.substr(start));
      return out;
    }
    out.push_back(s.substr(start, slash - start));
    start = slash + 1;
  }
}

// The directory part of a cleaned path ("." at the top).
std::string DirOf(const std::string& cleaned) {
  size_t slash = cleaned.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return cleaned.substr(0, slash);
}

}  // namespace

std::string normalizedArchivePath(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// The key is for comparison only and is never used as a path on disk. Plain ASCII needs just
// lower-casing: "Payload/Foo.app" becomes "payload/foo.app".
std::string archivePathKey(std::string_view path) {
  if (AllASCII(path)) {
    std::string out(path);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
  }
  // Decomposition makes a precomposed "É" equal to "E" plus a combining accent before case
  // folding. Folding can produce characters that decompose again, hence the second pass.
  std::string nfd = MapText(path, UTF8PROC_DECOMPOSE);
  std::string folded = MapText(nfd, static_cast<utf8proc_option_t>(UTF8PROC_CASEFOLD));
  return MapText(folded, UTF8PROC_DECOMPOSE);
}

// Purely lexical, without regard to links. "a/./b/../c//" gives "a/c", "../a" keeps its leading
// "..", "/../a" gives "/a", and an empty path gives ".".
std::string cleanArchivePath(std::string_view path) {
  const bool rooted = !path.empty() && path.front() == '/';
  std::vector<std::string> parts;
  for (std::string_view part : Split(path)) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
      } else if (!rooted) {
        parts.emplace_back("..");
      }
      continue;
    }
    parts.emplace_back(part);
  }
  std::string out = base::text::Join(parts, "/");
  if (rooted) return "/" + out;
  return out.empty() ? "." : out;
}

// Refuses drive prefixes such as "C:" too. Expects normalizedArchivePath to have run, so that a
// leading backslash is already a slash. A ".." is not checked here but in resolveArchiveMember.
base::Status validateArchiveRelativePath(std::string_view path) {
  if (path.empty() || path.find('\0') != std::string_view::npos || path.front() == '/' ||
      (path.size() >= 2 && path[1] == ':')) {
    return Msg("archive path must be relative and nonempty");
  }
  return {};
}

// Walks the name one component at a time and replaces each prefix that is a link by its target.
// With a link "a/l" to "../b", the name "a/l/f" reaches "a/l", drops "l", takes ".." back to the
// root and ends as "b/f". Null links check only for escapes; the root itself resolves to an empty
// string.
base::Result<std::string> resolveArchiveMember(std::string_view name, const archiveLinks* links) {
  const bool use_links = links && !links->empty();
  std::vector<std::string> pending;  // reversed: back() is the next component
  for (auto part : Split(name))
    pending.emplace_back(part);
  std::reverse(pending.begin(), pending.end());
  std::vector<std::string> resolved;
  int expansions = 0;
  while (!pending.empty()) {
    std::string part = std::move(pending.back());
    pending.pop_back();
    if (part.empty() || part == ".") continue;
    // Removes the last resolved component, so ".." after a link steps up from the link's target,
    // as a file system does.
    if (part == "..") {
      if (resolved.empty()) return Msg("archive path escapes extraction directory");
      resolved.pop_back();
      continue;
    }
    resolved.push_back(std::move(part));
    if (!use_links) continue;
    auto it = links->find(archivePathKey(base::text::Join(resolved, "/")));
    if (it == links->end()) continue;
    // Bounds the work for links that point at each other, which would otherwise refill pending
    // forever.
    if (++expansions > maxArchiveLinkExpansions) {
      return Msg("archive link chain is cyclic or exceeds expansion limit");
    }
    // A hard link names its target from the archive root, a symbolic link from the directory that
    // holds it.
    if (it->second.hardLink) {
      resolved.clear();
    } else {
      resolved.pop_back();
    }
    auto target = Split(it->second.target);
    for (auto t = target.rbegin(); t != target.rend(); ++t)
      pending.emplace_back(*t);
  }
  return base::text::Join(resolved, "/");
}

base::Result<archiveLayout> validateArchiveMembers(std::vector<archiveMember> members) {
  archiveLayout layout;
  // Pass 1: names, keys and link targets.
  {
    std::unordered_set<std::string> seen;
    seen.reserve(members.size());
    for (const auto& m : members) {
      if (auto s = validateArchiveRelativePath(m.name); !s.ok())
        return EntryError(m.name, s.error());
      if (auto r = resolveArchiveMember(m.name, nullptr); !r.ok())
        return EntryError(m.name, r.error());
      std::string key = archivePathKey(cleanArchivePath(m.name));
      // "./" is a usual entry for the root, and its key is "."; a file or link there would replace
      // the extraction directory.
      if (key == "." && !m.isDir) {
        return EntryMessage(m.name, "only directories may name the extraction root");
      }
      // "Foo" and "foo/" share a key and are rejected as duplicates.
      if (!seen.insert(key).second) return EntryMessage(m.name, "duplicate normalized member path");
      if (m.isLink) {
        if (m.target.size() > maxArchiveLinkTargetBytes) {
          return LinkMessage(m.name, "target exceeds size limit");
        }
        if (auto s = validateArchiveRelativePath(m.target); !s.ok()) {
          return base::Error::Wrap("unsafe archive link " + base::Quote(m.name), s.error());
        }
        layout.links.emplace(key, m);
      }
    }
  }
  // Pass 2: resolution through every link; unique resolved paths.
  std::unordered_map<std::string, bool> remembered;  // key -> is a directory
  remembered.reserve(members.size());
  for (const auto& m : members) {
    // The parent must resolve to itself. With a link "l" to "d", a further link "l/x" is refused,
    // since its parent resolves to "d". Thus the key of a link is also its real location.
    if (m.isLink) {
      std::string parent = DirOf(cleanArchivePath(m.name));
      auto r = resolveArchiveMember(parent, &layout.links);
      if (!r.ok() || archivePathKey(cleanArchivePath(*r)) != archivePathKey(parent)) {
        return LinkMessage(m.name, "link parent is aliased");
      }
    }
    // Links are resolved too, which proves that their targets stay inside the root and do not
    // loop. They are not remembered by target, because a link "Current" to "A" would then collide
    // with the member "A".
    auto resolved = resolveArchiveMember(m.name, &layout.links);
    if (!resolved.ok()) return EntryError(m.name, resolved.error());
    if (!m.isLink) {
      std::string key = archivePathKey(cleanArchivePath(*resolved));
      if (!remembered.emplace(key, m.isDir).second) {
        return EntryMessage(m.name, "duplicate resolved member path");
      }
    }
  }
  // Pass 3: links are no directories.
  for (const auto& [key, link] : layout.links)
    remembered[key] = false;
  // Pass 4: no non-directory ancestor.
  for (const auto& [key, is_dir] : remembered) {
    std::string dir = key;
    for (;;) {
      dir = DirOf(dir);
      if (dir == "." || dir == "/") break;
      auto it = remembered.find(dir);
      if (it != remembered.end() && !it->second) {
        return EntryMessage(key, "file used as a parent directory");
      }
    }
  }
  layout.members = std::move(members);
  return layout;
}

base::Result<archiveLayout> validateZipArchive(archive::ZipReader& zip,
                                               std::vector<archive::ZipEntry>* entries_out) {
  // The count is tested before the directory is read, so an excessive one costs no parsing.
  if (zip.EntryCount() > static_cast<uint64_t>(maxArchiveMembers)) {
    return Msg("unsafe archive: member count exceeds " + std::to_string(maxArchiveMembers));
  }
  auto entries = zip.ReadDirectory();
  if (!entries.ok()) return base::Error::Wrap("failed to open zip", entries.error());
  std::vector<archiveMember> members;
  members.reserve(entries->size());
  for (const auto& e : *entries) {
    FileMode mode = e.Mode();
    FileMode type = mode & archive::kModeType;
    // Zero is the type of a regular file; devices, sockets and pipes are refused.
    if (type != 0 && type != archive::kModeDir && type != archive::kModeSymlink) {
      return EntryMessage(e.name, "unsupported filesystem entry");
    }
    archiveMember m;
    m.name = normalizedArchivePath(e.name);
    m.isDir = type == archive::kModeDir;
    m.mode = mode;
    if (type == archive::kModeSymlink) {
      auto content = zip.OpenEntry(e);
      if (!content.ok()) return base::Error::Wrap("failed to read archive link", content.error());
      // Reading one byte past the limit lets an overlong target fail the size check in
      // validateArchiveMembers instead of being cut to a valid length.
      auto bytes = archive::ReadUpTo(**content, maxArchiveLinkTargetBytes + 1);
      if (!bytes.ok()) return base::Error::Wrap("failed to read archive link", bytes.error());
      m.target = normalizedArchivePath(*bytes);
      m.isLink = true;
    }
    members.push_back(std::move(m));
  }
  if (entries_out) *entries_out = std::move(*entries);
  return validateArchiveMembers(std::move(members));
}

// Reads the tar to its end, so extraction needs a fresh reader over the same data.
base::Result<archiveLayout> validateTarArchive(archive::TarReader& tar) {
  std::vector<archiveMember> members;
  for (;;) {
    auto next = tar.Next();
    if (!next.ok()) return base::Error::Wrap("failed to read tar entry", next.error());
    if (!next->has_value()) break;
    const archive::TarHeader& h = **next;
    // A tar states no count in advance, so it is tested before each append: exactly
    // maxArchiveMembers entries pass, and one more header fails.
    if (static_cast<int64_t>(members.size()) >= maxArchiveMembers) {
      return Msg("unsafe archive: member count exceeds " + std::to_string(maxArchiveMembers));
    }
    char t = h.typeflag;
    // The accepted flags are regular file, hard link, symbolic link and directory, in that order.
    if (t != '0' && t != '1' && t != '2' && t != '5') {
      return EntryMessage(h.name, "unsupported filesystem entry");
    }
    archiveMember m;
    m.name = normalizedArchivePath(h.name);
    m.isLink = t == '1' || t == '2';
    if (m.isLink) m.target = normalizedArchivePath(h.linkname);
    m.hardLink = t == '1';
    m.isDir = t == '5';
    m.mode = h.Mode();
    members.push_back(std::move(m));
  }
  return validateArchiveMembers(std::move(members));
}

}  // namespace tamso::build
