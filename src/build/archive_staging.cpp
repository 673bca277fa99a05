#include "build/archive_staging.h"

#include <unistd.h>

#include <cerrno>

#include "build/archive_temp.h"
#include "build/joined_error.h"
#include "platform/archive/gzip_reader.h"
#include "platform/archive/tar_reader.h"

namespace tamso::build {

namespace archive = platform::archive;
namespace fs = platform::fs;

namespace {

constexpr size_t kStagingBuffer = 128 * 1024;

class BufferedWriter : public archive::Writer {
 public:
  explicit BufferedWriter(archive::Writer& target) : target_(target) {
    buf_.reserve(kStagingBuffer);
  }
  base::Status Write(std::string_view data) override {
    while (!data.empty()) {
      size_t room = kStagingBuffer - buf_.size();
      size_t n = std::min(room, data.size());
      buf_.append(data.substr(0, n));
      data.remove_prefix(n);
      if (buf_.size() == kStagingBuffer) TAMSO_TRY(Flush());
    }
    return {};
  }
  base::Status Flush() {
    if (buf_.empty()) return {};
    auto s = target_.Write(buf_);
    buf_.clear();
    return s;
  }

 private:
  archive::Writer& target_;
  std::string buf_;
};

// Every byte read from the source is also written to the sink.
class TeeReader : public archive::Reader {
 public:
  TeeReader(archive::Reader& source, archive::Writer& sink) : source_(source), sink_(sink) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    size_t got = TAMSO_TRY(source_.Read(buf, n));
    if (got > 0) TAMSO_TRY(sink_.Write(std::string_view(buf, got)));
    return got;
  }

 private:
  archive::Reader& source_;
  archive::Writer& sink_;
};

}  // namespace

base::Result<stagedTar> stageValidatedTar(archive::Reader& source, const std::string& tempDir,
                                          archiveWorkspaceBudget& budget) {
  auto gz = archive::GzipReader::Open(source);
  if (!gz.ok()) return base::Error::Wrap("failed to open gzip stream", gz.error());
  TAMSO_TRY(budget.reserve(archiveFilesystemEntryBytes));
  auto created = createTempFile(tempDir, "tamso-*.tar");
  if (!created.ok()) {
    return base::Error::Wrap(
        "failed to create temporary tar; check temporary disk space and permissions",
        created.error());
  }
  stagedTar staged;
  staged.file = std::move(created->fd);
  staged.path = created->path;
  auto fail = [&](base::Error cause) -> base::Error {
    auto close_error = errorOf(staged.file.Close());
    std::optional<base::Error> remove_error;
    if (::unlink(staged.path.c_str()) != 0)
      remove_error = fs::PathError("remove", staged.path, errno);
    return *joinErrors({cause, close_error, remove_error});
  };

  archive::FdWriter file_writer(staged.file.get(), staged.path);
  archiveBudgetWriter budget_writer(file_writer, budget, budget.limitBytes);
  BufferedWriter buffered(budget_writer);
  TeeReader tee(**gz, buffered);
  archive::TarReader tar(tee);
  auto layout = validateTarArchive(tar);
  if (!layout.ok())
    return fail(base::Error::Wrap("failed to stage and validate tar archive", layout.error()));
  archive::DiscardWriter discard;
  auto drained = copyArchiveContent(discard, tee, budget.remainingBytes());
  if (!drained.ok())
    return fail(base::Error::Wrap("failed to finish staging gzip archive", drained.error()));
  if (auto s = buffered.Flush(); !s.ok()) {
    return fail(
        base::Error::Wrap("failed to flush temporary tar; check temporary disk space", s.error()));
  }
  if (::lseek(staged.file.get(), 0, SEEK_SET) != 0) {
    return fail(base::Error::Wrap("failed to rewind temporary tar",
                                  fs::PathError("seek", staged.path, errno)));
  }
  staged.layout = std::move(*layout);
  return staged;
}

}  // namespace tamso::build
