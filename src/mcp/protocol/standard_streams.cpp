#include "mcp/protocol/standard_streams.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace tamso::mcp::protocol {

namespace {

base::Error StreamsError(const char* what) {
  return base::Error(std::string("taking the standard streams: ") + what + ": " +
                     std::strerror(errno));
}

}  // namespace

base::Result<StandardStreams> TakeStandardStreams() {
  std::fflush(stdout);
  StandardStreams s;
  s.in_fd = ::fcntl(0, F_DUPFD_CLOEXEC, 3);
  if (s.in_fd < 0) return StreamsError("standard input");
  s.out_fd = ::fcntl(1, F_DUPFD_CLOEXEC, 3);
  if (s.out_fd < 0) {
    ::close(s.in_fd);
    return StreamsError("standard output");
  }
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  bool ok = null_fd >= 0 && ::dup2(null_fd, 0) >= 0 && ::dup2(2, 1) >= 0;
  int saved = errno;
  if (null_fd >= 0) ::close(null_fd);
  if (!ok) {
    ::close(s.in_fd);
    ::close(s.out_fd);
    errno = saved;
    return StreamsError("redirecting descriptors 0 and 1");
  }
  return s;
}

}  // namespace tamso::mcp::protocol
