#include "build/archive_staging.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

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
// The staged copy in memory grows by whole blocks, never copied again.
constexpr size_t kMemoryBlock = 4 << 20;

// The staging file's 128 KiB write buffer. A piece of half of it or more
// goes out as it is, after what the buffer holds and in the same call.
class BufferedWriter : public archive::Writer {
 public:
  BufferedWriter(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    buf_.reserve(kStagingBuffer);
  }
  base::Status Write(std::string_view data) override {
    if (data.size() >= kStagingBuffer / 2) {
      if (buf_.empty()) return fs::WriteAll(fd_, data, path_);
      auto s = fs::WriteAll(fd_, buf_, data, path_);
      buf_.clear();
      return s;
    }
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
    auto s = fs::WriteAll(fd_, buf_, path_);
    buf_.clear();
    return s;
  }

 private:
  const int fd_;
  const std::string path_;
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
        Hold(data);
        return {};
      }
      spilled_ = true;
      std::vector<std::string> held = std::move(memory_);
      memory_.clear();
      for (const std::string& block : held)
        TAMSO_TRY(file_.Write(block));
    }
    return file_.Write(data);
  }
  bool spilled() const { return spilled_; }
  int64_t size() const { return size_; }
  std::vector<std::string> take() { return std::move(memory_); }

 private:
  void Hold(std::string_view data) {
    while (!data.empty()) {
      if (memory_.empty() || memory_.back().size() == kMemoryBlock) {
        memory_.emplace_back();
        memory_.back().reserve(kMemoryBlock);
      }
      std::string& block = memory_.back();
      size_t n = std::min(kMemoryBlock - block.size(), data.size());
      block.append(data.substr(0, n));
      data.remove_prefix(n);
    }
  }

  archive::Writer& file_;
  int64_t bound_;
  int64_t size_ = 0;
  bool spilled_ = false;
  std::vector<std::string> memory_;
};

// The staged copy in memory; contents are lent to the extraction's writes.
class MemoryReader : public archive::Reader {
 public:
  explicit MemoryReader(const std::vector<std::string>& blocks) : blocks_(blocks) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    std::string_view got = Take(n);
    if (!got.empty()) std::memcpy(buf, got.data(), got.size());
    return got.size();
  }
  base::Result<std::optional<std::string_view>> Lend(size_t n) override {
    return std::optional<std::string_view>(Take(n));
  }

 private:
  std::string_view Take(size_t n) {
    while (next_ < blocks_.size() && pos_ == blocks_[next_].size()) {
      ++next_;
      pos_ = 0;
    }
    if (next_ == blocks_.size()) return {};
    const std::string& block = blocks_[next_];
    size_t k = std::min(n, block.size() - pos_);
    std::string_view got(block.data() + pos_, k);
    pos_ += k;
    return got;
  }

  const std::vector<std::string>& blocks_;
  size_t next_ = 0;
  size_t pos_ = 0;
};

// The staged file for the extraction: contents go to the extracted files
// within the kernel (CopyTo), so that no byte of them comes back into the
// process; the headers between them are read as they are asked for. Where
// the kernel does not copy, contents are read in large reads and lent from
// the buffer, so each byte is copied in once and out once.
class StagedFileReader : public archive::Reader {
 public:
  explicit StagedFileReader(std::unique_ptr<archive::Reader> source) : source_(std::move(source)) {}
  base::Result<size_t> Read(char* buf, size_t n) override {
    if (pos_ == end_) return source_->Read(buf, n);
    size_t k = std::min(n, end_ - pos_);
    std::memcpy(buf, buf_.data() + pos_, k);
    pos_ += k;
    return k;
  }
  base::Result<std::optional<std::string_view>> Lend(size_t n) override {
    if (pos_ == end_) {
      // Made when first needed: with the kernel's copy it never is.
      if (buf_.empty()) buf_.resize(kStagedReadBuffer);
      end_ = TAMSO_TRY(source_->Read(buf_.data(), buf_.size()));
      pos_ = 0;
    }
    size_t k = std::min(n, end_ - pos_);
    std::string_view got(buf_.data() + pos_, k);
    pos_ += k;
    return std::optional<std::string_view>(got);
  }
  // What the buffer holds is lent first.
  base::Result<std::optional<size_t>> CopyTo(int out, size_t n) override {
    if (pos_ != end_) return std::optional<size_t>();
    return source_->CopyTo(out, n);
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

int64_t stagingMemoryBytesFor(int fd, int64_t bound) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 18) return bound;
  unsigned char trailer[4];
  if (::pread(fd, trailer, sizeof trailer, st.st_size - 4) != 4) return bound;
  // ISIZE: the last member's uncompressed size modulo 2^32, little-endian.
  const int64_t size = static_cast<int64_t>(trailer[0]) | static_cast<int64_t>(trailer[1]) << 8 |
                       static_cast<int64_t>(trailer[2]) << 16 |
                       static_cast<int64_t>(trailer[3]) << 24;
  return size > bound ? 0 : bound;
}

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

  BufferedWriter buffered(staged.file.get(), staged.path);
  SpoolWriter spool(buffered, memoryBytes);
  archiveBudgetWriter budget_writer(spool, budget, budget.limitBytes);
  TeeReader tee(**gz, budget_writer);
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
  return std::make_unique<StagedFileReader>(
      std::make_unique<archive::FdReader>(staged.file.get(), staged.path));
}

void releaseStagedTar(stagedTar& staged) {
  if (staged.in_memory) {
    staged.memory.clear();
    staged.memory.shrink_to_fit();
  } else if (staged.file.valid()) {
    // Truncation drops the pages as they are; advice to drop them would
    // first write the whole copy back to disk.
    (void)::ftruncate(staged.file.get(), 0);
  }
}

}  // namespace tamso::build
