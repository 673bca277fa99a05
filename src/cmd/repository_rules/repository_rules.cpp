/*
 * Decides whether a string may serve as a project root: checks on the whole string come first,
 * then a walk over its segments, then a comparison with its cleaned form.
 */
#include "cmd/repository_rules/repository_rules.h"

#include "util/file_paths.h"

namespace tamso::cmd {

namespace {
constexpr size_t kMaxProjectRootBytes = 1024;
}

bool hasInvalidRepositoryProjectRootSegment(std::string_view root) {
  size_t start = 0;
  for (;;) {
    size_t at = root.find('/', start);
    std::string_view segment =
        root.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start);
    // "/a", "a//b" and "a/" each yield an empty segment.
    if (segment.empty() || segment == "." || segment == "..") return true;
    if (at == std::string_view::npos) return false;
    start = at + 1;
  }
}

bool validRepositoryProjectRoot(std::string_view root) {
  // This has to come first, since the segment check below rejects ".".
  if (root == ".") return true;
  if (root.empty() || root.size() > kMaxProjectRootBytes) return false;
  if (root.front() == '/') return false;
  if (root.find('\\') != std::string_view::npos) return false;
  if (root.find('\0') != std::string_view::npos) return false;
  if (hasInvalidRepositoryProjectRootSegment(root)) return false;
  return util::paths::Clean(root) == root;
}

}  // namespace tamso::cmd
