// The dev loop as a child process in the foreground, and the last line of
// its standard error for the hub's error.
#include <algorithm>

#include "base/text.h"
#include "config/authored_config.h"
#include "config/project_context.h"
#include "tui/hub.h"

namespace tamso::tui {

// Runs the dev loop as a child process and keeps the tail of its standard error in a ring buffer.
// The prerequisites are checked separately, before the command is built. While the child runs, its
// output goes through the sink into the shared capture; once it ends, the callback takes the last
// line from there for the dashboard.
size_t stderrCapture::Write(std::string_view chunk) {
  for (char c : chunk) {
    buf_[static_cast<size_t>(n_) % maxStderrCapture] = c;
    ++n_;
  }
  return chunk.size();
}

std::string stderrCapture::String() const {
  if (n_ <= static_cast<int64_t>(maxStderrCapture)) {
    return std::string(buf_, static_cast<size_t>(n_));
  }
  // After wrapping, the next slot to write holds the oldest byte. With a buffer of 8 and 10 bytes
  // written, start is 2, so slots 2 to 7 come first, then 0 and 1.
  size_t start = static_cast<size_t>(n_) % maxStderrCapture;
  std::string out(buf_ + start, maxStderrCapture - start);
  out.append(buf_, start);
  return out;
}

std::string devLoopExec::lastStderrLine() const {
  std::string text = capture->String();
  std::string_view rest = base::text::TrimSpace(text);
  std::string last;
  while (!rest.empty()) {
    size_t nl = rest.find('\n');
    std::string_view line = base::text::TrimSpace(rest.substr(0, nl));
    if (!line.empty()) last = std::string(line);
    // Without this break, npos + 1 would wrap to 0, nothing would be removed and the loop would
    // never end.
    if (nl == std::string_view::npos) break;
    rest.remove_prefix(nl + 1);
  }
  return last;
}

std::optional<base::Error> validateDevLoopPrereqs(const HubServices& services) {
  auto wd = services.workingDirectory();
  if (!wd.ok()) return base::Error::Wrap("resolve current project", wd.error());
  auto project = config::ResolveProjectContext(*wd, "");
  if (!project.ok()) {
    std::string root = services.programArgs ? commandRootFromArgs(services.programArgs(), *wd) : "";
    return actionableProjectConfigError(project.error(), root);
  }
  if (!project->Authored.Build || project->Aggregate.Profiles.empty()) {
    return base::Error("dev loop is not configured — run 'tamso init' first");
  }
  return std::nullopt;
}

platform::term::ExecSpec devLoopExecCmd(const HubServices& services, bool devMode) {
  platform::term::ExecSpec spec;
  spec.argv = selfCommand(services, devMode);
  spec.argv.push_back("dev");
  return spec;
}

Cmd runDevLoopProcessCmd(std::shared_ptr<const HubServices> services, bool devMode) {
  devLoopExec exec;
  exec.cmd = devLoopExecCmd(*services, devMode);
  // Written only by the copier while the child runs, read only after it.
  exec.cmd.stderr_sink = [capture = exec.capture](std::string_view chunk) {
    capture->Write(chunk);
  };
  platform::term::ExecSpec spec = exec.cmd;
  return platform::term::Exec(std::move(spec), [exec](base::Status status) -> term_msg {
    DevLoopDoneMsg done;
    if (!status.ok()) done.Err = status.error();
    // Filled on success too, but updateDashboardMessage reads it only beside an error.
    done.ErrDetail = exec.lastStderrLine();
    return done;
  });
}

}  // namespace tamso::tui
