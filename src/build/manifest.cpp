#include "build/manifest.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "base/encoding.h"
#include "base/json/decoder.h"
#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "build/joined_error.h"
#include "build/tree_walk.h"
#include "platform/archive/file_mode.h"
#include "platform/archive/io.h"
#include "platform/archive/zip_writer.h"
#include "platform/fs/fs.h"
#include "privatefs/privatefs.h"
#include "util/file_paths.h"

namespace tamso::build {

namespace archive = platform::archive;
namespace fs = platform::fs;

namespace {

std::pair<std::string, std::string> SplitRel(const std::string& rel) {
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return {".", rel};
  return {rel.substr(0, slash), rel.substr(slash + 1)};
}

base::Error WrapPath(std::string_view verb, const std::string& path, const base::Error& cause) {
  return base::Error::Wrap(std::string(verb) + " " + path, cause);
}

// Go's case-insensitive field match after an exact one.
const base::json::Value* Field(const base::json::Value& obj, std::string_view key) {
  auto it = obj.find(std::string(key));
  if (it != obj.end()) return &*it;
  for (auto i = obj.begin(); i != obj.end(); ++i) {
    if (base::text::EqualFold(i.key(), key)) return &*i;
  }
  return nullptr;
}

base::Status ReadInt(const base::json::Value* v, int64_t& out, std::string_view field) {
  if (!v || v->is_null()) return {};
  if (v->is_number_integer()) {
    out = v->get<int64_t>();
    return {};
  }
  return base::json::WrongKind("app manifest", field, *v, "int64");
}

base::Status ReadString(const base::json::Value* v, std::string& out, std::string_view field) {
  if (!v || v->is_null()) return {};
  if (v->is_string()) {
    out = v->get<std::string>();
    return {};
  }
  return base::json::WrongKind("app manifest", field, *v, "string");
}

}  // namespace

base::Result<std::string> hashFileContent(const std::string& path) {
  auto fd = TAMSO_TRY(fs::Open(path, O_RDONLY));
  base::Sha256Hasher hasher;
  std::string buf(256 * 1024, '\0');
  for (;;) {
    ssize_t n = ::read(fd.get(), buf.data(), buf.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return fs::PathError("read", path, errno);
    }
    if (n == 0) break;
    hasher.Update(std::string_view(buf.data(), static_cast<size_t>(n)));
  }
  return base::HexEncode(hasher.Finish());
}

std::string hashManifestFiles(const std::map<std::string, ManifestEntry>& files) {
  // std::map keeps its keys in ascending byte order.
  base::Sha256Hasher hasher;
  for (const auto& [path, e] : files) {
    std::string line = path + ":" + std::to_string(e.Size) + ":" +
                       (e.ContentHash.empty() ? std::to_string(e.Mtime) : e.ContentHash) + "\n";
    hasher.Update(line);
  }
  return base::HexEncode(hasher.Finish());
}

bool needsContentHashing(const AppManifest& m) {
  if (m.Files.empty()) return false;
  return std::all_of(m.Files.begin(), m.Files.end(),
                     [](const auto& kv) { return kv.second.Mtime == bazelEpochMtime; });
}

base::Status populateContentHashes(AppManifest& m) {
  for (auto& [rel, e] : m.Files) {
    auto h = hashFileContent(m.AppPath + "/" + rel);
    if (!h.ok()) return WrapPath("hash", rel, h.error());
    e.ContentHash = *h;
  }
  return {};
}

base::Result<AppManifest> BuildManifest(const std::string& appPath) {
  struct stat st {};
  if (::stat(appPath.c_str(), &st) != 0) {
    return WrapPath("stat", appPath, fs::PathError("stat", appPath, errno));
  }
  AppManifest m;
  m.AppPath = appPath;
  if (!S_ISDIR(st.st_mode)) {
    ManifestEntry e{static_cast<int64_t>(st.st_size), static_cast<int64_t>(st.st_mtim.tv_sec), ""};
    if (e.Mtime == bazelEpochMtime) {
      if (auto h = hashFileContent(appPath); h.ok()) e.ContentHash = *h;
    }
    m.Files[util::paths::Base(appPath)] = e;
    m.Hash = hashManifestFiles(m.Files);
    return m;
  }
  struct stat lst {};
  const bool root_is_link = ::lstat(appPath.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
  const std::string walk_root = root_is_link ? appPath + "/." : appPath;
  auto walked =
      walkTree(walk_root, [&](const std::string& path, const struct stat& s) -> base::Status {
        if (S_ISDIR(s.st_mode)) return {};
        std::string rel = path.substr(walk_root.size() + 1);
        m.Files[rel] = ManifestEntry{static_cast<int64_t>(s.st_size),
                                     static_cast<int64_t>(s.st_mtim.tv_sec), ""};
        return {};
      });
  if (!walked.ok()) return WrapPath("walk", appPath, walked.error());
  if (needsContentHashing(m)) {
    if (auto s = populateContentHashes(m); !s.ok())
      return base::Error::Wrap("content hashing", s.error());
  }
  m.Hash = hashManifestFiles(m.Files);
  return m;
}

ManifestDiff DiffManifest(const AppManifest* previous, const AppManifest& next) {
  ManifestDiff d;
  for (const auto& [path, e] : next.Files) {
    if (!previous) {
      d.Changed.push_back(path);
      continue;
    }
    auto it = previous->Files.find(path);
    if (it == previous->Files.end()) {
      d.Changed.push_back(path);
      continue;
    }
    const ManifestEntry& old = it->second;
    if (!e.ContentHash.empty() && !old.ContentHash.empty()) {
      if (e.ContentHash != old.ContentHash) d.Changed.push_back(path);
    } else if (e.Size != old.Size || e.Mtime != old.Mtime) {
      d.Changed.push_back(path);
    }
  }
  if (previous) {
    for (const auto& [path, e] : previous->Files) {
      if (!next.Files.count(path)) d.Deleted.push_back(path);
    }
  }
  std::sort(d.Changed.begin(), d.Changed.end());
  std::sort(d.Deleted.begin(), d.Deleted.end());
  return d;
}

int64_t DeltaSize(const std::string& appPath, const std::vector<std::string>& changed) {
  int64_t total = 0;
  for (const auto& rel : changed) {
    struct stat st {};
    if (::stat((appPath + "/" + rel).c_str(), &st) == 0) total += static_cast<int64_t>(st.st_size);
  }
  return total;
}

base::Result<std::string> CreateDeltaZip(const std::string& appPath,
                                         const std::vector<std::string>& changed) {
  archive::StringWriter out;
  archive::ZipWriter zw(out);
  for (const auto& rel : changed) {
    const std::string full = appPath + "/" + rel;
    auto data = fs::Open(full, O_RDONLY);
    if (!data.ok()) return WrapPath("read", rel, data.error());
    auto bytes = fs::ReadAll(data->get(), SIZE_MAX, full);
    if (!bytes.ok()) return WrapPath("read", rel, bytes.error());
    struct stat st {};
    if (::stat(full.c_str(), &st) != 0)
      return WrapPath("stat", rel, fs::PathError("stat", full, errno));
    archive::ZipFileHeader h;
    h.name = rel;
    h.method = archive::kZipDeflate;
    h.mode = archive::FromUnixMode(st.st_mode);
    h.mtime = static_cast<int64_t>(st.st_mtim.tv_sec);
    if (auto s = zw.CreateEntry(h); !s.ok()) return WrapPath("create", rel, s.error());
    if (auto s = zw.Write(*bytes); !s.ok()) return WrapPath("write", rel, s.error());
  }
  if (auto s = zw.Close(); !s.ok()) return base::Error::Wrap("close zip", s.error());
  return out.take();
}

base::Result<std::string> encodeManifest(const AppManifest& m) {
  base::json::Writer w;
  w.BeginObject();
  w.Key("app_path");
  w.String(m.AppPath);
  w.Key("hash");
  w.String(m.Hash);
  w.Key("files");
  w.BeginObject();
  for (const auto& [path, e] : m.Files) {
    w.Key(path);
    w.BeginObject();
    w.Key("size");
    w.Int(e.Size);
    w.Key("mtime");
    w.Int(e.Mtime);
    if (!e.ContentHash.empty()) {
      w.Key("content_hash");
      w.String(e.ContentHash);
    }
    w.EndObject();
  }
  w.EndObject();
  w.EndObject();
  return std::move(w).Finish(base::json::WriteOptions{.indent = true, .newline = false});
}

base::Result<AppManifest> decodeManifest(std::string_view text) {
  auto doc = TAMSO_TRY(base::json::Parse(text));
  AppManifest m;
  if (doc.is_null()) return m;
  if (!doc.is_object()) return base::json::WrongKind("app manifest", "", doc, "struct AppManifest");
  TAMSO_TRY(ReadString(Field(doc, "app_path"), m.AppPath, "app_path"));
  TAMSO_TRY(ReadString(Field(doc, "hash"), m.Hash, "hash"));
  const base::json::Value* files = Field(doc, "files");
  if (files && !files->is_null()) {
    if (!files->is_object())
      return base::json::WrongKind("app manifest", "files", *files, "map[string]ManifestEntry");
    for (auto it = files->begin(); it != files->end(); ++it) {
      ManifestEntry e;
      if (!it->is_null()) {
        const std::string entry = "files." + it.key();
        if (!it->is_object())
          return base::json::WrongKind("app manifest", entry, *it, "struct ManifestEntry");
        TAMSO_TRY(ReadInt(Field(*it, "size"), e.Size, entry + ".size"));
        TAMSO_TRY(ReadInt(Field(*it, "mtime"), e.Mtime, entry + ".mtime"));
        TAMSO_TRY(ReadString(Field(*it, "content_hash"), e.ContentHash, entry + ".content_hash"));
      }
      m.Files[it.key()] = e;
    }
  }
  return m;
}

base::Result<std::optional<AppManifest>> LoadManifest(const std::string& root,
                                                      const std::string& relPath) {
  auto [dir_rel, name] = SplitRel(relPath);
  auto dir = privatefs::OpenDirectory(root, dir_rel);
  if (!dir.ok()) {
    if (fs::IsNotExist(dir.error())) return std::optional<AppManifest>();
    return dir.error();
  }
  auto bytes = fs::ReadFileAt(*dir, name);
  (void)dir->Close();
  if (!bytes.ok()) {
    if (fs::IsNotExist(bytes.error())) return std::optional<AppManifest>();
    return bytes.error();
  }
  auto m = decodeManifest(*bytes);
  if (!m.ok()) return base::Error::Wrap("parse manifest", m.error());
  return std::optional<AppManifest>(std::move(*m));
}

base::Status SaveManifest(const AppManifest& manifest, const std::string& root,
                          const std::string& relPath) {
  std::string text = TAMSO_TRY(encodeManifest(manifest));
  auto split = SplitRel(relPath);
  const std::string& name = split.second;
  fs::Dir dir = TAMSO_TRY(privatefs::CreateDirectory(root, split.first));
  static constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string random = base::RandomBytes(26);
  std::string tmp = name + ".";
  for (unsigned char c : random)
    tmp.push_back(kBase32[c % 32]);
  tmp += ".tmp";
  auto result = [&]() -> base::Status {
    fs::Fd fd = TAMSO_TRY(fs::CreateExclusiveAt(dir, tmp, 0600));
    if (auto s = fs::WriteAll(fd.get(), text, dir.Join(tmp)); !s.ok()) {
      return *joinErrors({s.error(), errorOf(fd.Close())});
    }
    TAMSO_TRY(fd.Close());
    if (::renameat(dir.fd(), tmp.c_str(), dir.fd(), name.c_str()) != 0) {
      return fs::LinkError("rename", dir.Join(tmp), dir.Join(name), errno);
    }
    return {};
  }();
  ::unlinkat(dir.fd(), tmp.c_str(), 0);
  (void)dir.Close();
  return result;
}

}  // namespace tamso::build
