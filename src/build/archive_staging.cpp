#include "build/archive_staging.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "build/archive_temp.h"
#include "build/joined_error.h"
#include "platform/archive/gzip_reader.h"
#include "platform/archive/tar_reader.h"

namespace tamso::build {

namespace archive = platform::archive;
namespace fs = platform::fs;

namespace {

constexpr size_t kStagingBuffer = 128 * 1024;
constexpr size_t kStagedReadBuffer = 1 << 20;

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

// Keeps what is written in memory up to a bound; past it, everything goes to
// the file.
class SpoolWriter : public archive::Writer {
 public:
  SpoolWriter(archive::Writer& file, int64_t bound) : file_(file), bound_(bound) {}
  base::Status Write(std::string_view data) override {
    size_ += static_cast<int64_t>(data.size());
    if (!spilled_) {
      if (size_ <= bound_) {
        memory_.append(data);
        return {};
      }
      spilled_ = true;
      std::string held = std::move(memory_);
      memory_ = std::string();
      TAMSO_TRY(file_.Write(held));
    }
    return file_.Write(data);
  }
  bool spilled() const { return spilled_; }
  int64_t size() const { return size_; }
  std::string take() { return std::move(memory_); }

 private:
  archive::Writer& file_;
  int64_t bound_;
  int64_t size_ = 0;
  bool spilled_ = false;
  std::string memory_;
};

class MemoryReader : public archive::Reader {
 public:
  explicit MemoryReader(std::string_view data) : data_(data) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    size_t k = std::min(n, data_.size());
    std::memcpy(buf, data_.data(), k);
    data_.remove_prefix(k);
    return k;
  }

 private:
  std::string_view data_;
};

// Reads its source in large reads and hands them on in the sizes asked for.
class BufferedReader : public archive::Reader {
 public:
  explicit BufferedReader(std::unique_ptr<archive::Reader> source)
      : source_(std::move(source)), buf_(kStagedReadBuffer, '\0') {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == end_) {
      if (n >= buf_.size()) return source_->Read(buf, n);
      end_ = TAMSO_TRY(source_->Read(buf_.data(), buf_.size()));
      pos_ = 0;
      if (end_ == 0) return size_t{0};
    }
    size_t k = std::min(n, end_ - pos_);
    std::memcpy(buf, buf_.data() + pos_, k);
    pos_ += k;
    return k;
  }

 private:
  std::unique_ptr<archive::Reader> source_;
  std::string buf_;
  size_t pos_ = 0;
  size_t end_ = 0;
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
                                          archiveWorkspaceBudget& budget, int64_t memoryBytes) {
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
  SpoolWriter spool(file_writer, memoryBytes);
  archiveBudgetWriter budget_writer(spool, budget, budget.limitBytes);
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
  staged.size = spool.size();
  staged.in_memory = !spool.spilled();
  staged.memory = spool.take();
  staged.layout = std::move(*layout);
  return staged;
}

std::unique_ptr<archive::Reader> openStagedTar(stagedTar& staged) {
  if (staged.in_memory) return std::make_unique<MemoryReader>(staged.memory);
  return std::make_unique<BufferedReader>(
      std::make_unique<archive::FdReader>(staged.file.get(), staged.path));
}

void releaseStagedTar(stagedTar& staged) {
  if (staged.in_memory) {
    staged.memory = std::string();
  } else if (staged.file.valid()) {
    (void)::posix_fadvise(staged.file.get(), 0, 0, POSIX_FADV_DONTNEED);
  }
}

}  // namespace tamso::build
