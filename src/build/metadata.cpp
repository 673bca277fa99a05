#include "build/metadata.h"

#include <limits.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <thread>
#include <vector>

#include "agentinfo/ci_context.h"
#include "base/build_target.h"
#include "base/text.h"
#include "base/time.h"
#include "base/trimmed.h"
#include "platform/proc/proc.h"

namespace tamso::build {

namespace proc = platform::proc;
using base::json::Object;
using base::json::Value;

namespace {

constexpr size_t kMaxSlug = 48;

std::string TimestampVersion(const base::Time& now) {
  base::Time local = now.Local();
  time_t shifted = static_cast<time_t>(local.unix_seconds + local.offset_seconds);
  tm parts{};
  if (gmtime_r(&shifted, &parts) == nullptr) return "";
  char buf[32];
  size_t n = strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &parts);
  return std::string(buf, n);
}

std::string TrimDashes(std::string s) {
  size_t start = s.find_first_not_of('-');
  if (start == std::string::npos) return "";
  size_t end = s.find_last_not_of('-');
  return s.substr(start, end - start + 1);
}

std::string Hostname() {
  char buf[HOST_NAME_MAX + 1] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0 || buf[0] == '\0') return "unknown";
  return buf;
}

std::string User() {
  for (const char* name : {"USER", "USERNAME"}) {
    const char* v = std::getenv(name);
    if (v && *v) return v;
  }
  return "unknown";
}

bool IsSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

void attachCIMetadata(Object& md, const base::Context& ctx, std::string_view platform) {
  std::optional<agentinfo::CIContext> ci = agentinfo::CIContextFromContext(ctx);
  if (!ci) return;
  md["ci_system"] = ci->System;
  auto put = [&md](const char* key, const std::string& value) {
    if (!value.empty()) md[key] = value;
  };
  put("ci_run_id", ci->RunID);
  put("ci_run_url", ci->RunURL);
  put("ci_actor", ci->Actor);
  put("github_repository", ci->Repository);
  put("scm_repo", ci->Repository);
  put("scm_provider", ci->SCMProvider);
  put("scm_namespace", ci->SCMNamespace);
  put("scm_project", ci->SCMProject);
  if (ci->ReviewNumber > 0) {
    md["scm_review_number"] = ci->ReviewNumber;
    md["pr_number"] = ci->ReviewNumber;
  }
  put("scm_head_sha", ci->CommitSHA);
  put("scm_base_sha", ci->BaseSHA);
  put("scm_platform", base::text::ToLower(base::text::TrimSpace(platform)));
}

}  // namespace

std::string sanitizeBranchForVersion(std::string_view branch) {
  std::string lowered = base::text::Trimmed(base::text::ToLower(branch));
  if (lowered.empty() || lowered == "head") return "";
  std::string slug;
  bool in_run = false;
  for (char c : lowered) {
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
      slug += c;
      in_run = false;
    } else if (!in_run) {
      slug += '-';
      in_run = true;
    }
  }
  slug = TrimDashes(std::move(slug));
  if (slug.size() > kMaxSlug) slug = TrimDashes(slug.substr(0, kMaxSlug));
  return slug;
}

std::string sanitizeRemoteURL(std::string_view remote) {
  size_t sep = remote.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::string(remote);
  for (size_t i = 0; i < sep; ++i) {
    if (!IsSchemeChar(remote[i], i == 0)) return std::string(remote);
  }
  size_t authority = sep + 3;
  size_t rest = remote.find_first_of("/?#", authority);
  if (rest == std::string_view::npos) rest = remote.size();
  // The user-info ends at the authority's last "@"; what follows is the host.
  size_t at = remote.substr(authority, rest - authority).rfind('@');
  size_t host = at == std::string_view::npos ? authority : authority + at + 1;
  size_t path_end = remote.find_first_of("?#", rest);
  if (path_end == std::string_view::npos) path_end = remote.size();
  std::string out(remote.substr(0, authority));
  out.append(remote.substr(host, path_end - host));
  return out;
}

std::string runGitCommand(const base::Context& ctx, const std::string& dir,
                          const std::vector<std::string>& args) {
  proc::Command cmd = proc::MakeCommand({"git"});
  for (const std::string& a : args)
    cmd.Arg(a);
  cmd.dir = dir;
  cmd.stdin_from = proc::Input::Null();
  cmd.stdout_to = proc::Output::Capture();
  cmd.stderr_to = proc::Output::Null();
  auto run = proc::Run(ctx, cmd);
  if (!run.ok() || !run->success()) return "";
  return base::text::Trimmed(run->stdout_text);
}

std::string GenerateVersionString(const base::Clock& clock) {
  return TimestampVersion(clock.Now());
}

std::string GenerateVersionStringForWorkDir(const base::Context& ctx, const std::string& workDir,
                                            const base::Clock& clock) {
  std::string timestamp = GenerateVersionString(clock);
  std::string slug =
      sanitizeBranchForVersion(runGitCommand(ctx, workDir, {"rev-parse", "--abbrev-ref", "HEAD"}));
  return slug.empty() ? timestamp : slug + "-" + timestamp;
}

Object CollectMetadataWithContext(const base::Context& ctx, const std::string& workDir,
                                  std::string_view buildCommand, std::string_view platform,
                                  base::Duration buildDuration, const base::Clock& clock) {
  Object md;
  md["build_command"] = std::string(buildCommand);
  if (!platform.empty()) md["platform"] = std::string(platform);
  auto seconds = std::chrono::duration_cast<std::chrono::seconds>(buildDuration).count();
  if (buildDuration > base::Duration::zero()) md["build_duration_seconds"] = int64_t{seconds};
  base::Time now = clock.Now().UTC();
  now.nanos = 0;
  md["built_at"] = base::FormatRFC3339(now);
  md["machine"] = Value::object({{"os", std::string(base::BuildOS())},
                                 {"arch", std::string(base::BuildArch())},
                                 {"hostname", Hostname()},
                                 {"user", User()}});

  // The git questions are independent: asked at once, answered in this order.
  struct gitQuestion {
    const char* key;
    std::vector<std::string> args;
  };
  const std::vector<gitQuestion> questions = {
      {"commit", {"rev-parse", "HEAD"}},
      {"commit_short", {"rev-parse", "--short", "HEAD"}},
      {"branch", {"rev-parse", "--abbrev-ref", "HEAD"}},
      {"message", {"log", "-1", "--format=%s"}},
      {"author", {"log", "-1", "--format=%an"}},
      {"timestamp", {"log", "-1", "--format=%ci"}},
      {"dirty", {"status", "--porcelain"}},
      {"remote", {"remote", "get-url", "origin"}},
  };
  std::vector<std::string> answers(questions.size());
  {
    std::vector<std::thread> askers;
    askers.reserve(questions.size());
    for (size_t i = 0; i < questions.size(); ++i) {
      askers.emplace_back([&, i] { answers[i] = runGitCommand(ctx, workDir, questions[i].args); });
    }
    for (auto& t : askers)
      t.join();
  }
  Value git = Value::object();
  for (size_t i = 0; i < questions.size(); ++i) {
    const std::string key = questions[i].key;
    if (key == "dirty") {
      git[key] = !answers[i].empty();
    } else if (key == "remote") {
      std::string remote = sanitizeRemoteURL(answers[i]);
      if (!remote.empty()) git[key] = remote;
    } else if (!answers[i].empty()) {
      git[key] = answers[i];
    }
  }
  md["git"] = std::move(git);

  attachCIMetadata(md, ctx, platform);
  return md;
}

Object CollectMetadata(const std::string& workDir, std::string_view buildCommand,
                       std::string_view platform, base::Duration buildDuration) {
  return CollectMetadataWithContext(base::Background(), workDir, buildCommand, platform,
                                    buildDuration);
}

}  // namespace tamso::build
