// The explicit source-control identity of `build upload`: --commit, --repo
// and --pr, which replace the identity detected from the CI environment.
#include "agentinfo/ci_context.h"
#include "cmd/build/build_cmd.h"

namespace tamso::cmd {

namespace {

std::string scmCommit;
std::string scmRepo;
int64_t scmPR = 0;

}  // namespace

void registerBuildUploadSCMFlags(cli::Command& cmd) {
  cli::FlagSet& f = cmd.Flags();
  f.String("commit", "",
           "Full PR head commit SHA; requires --repo and overrides detected SCM identity",
           &scmCommit);
  f.String("repo", "", "Base GitHub repository (owner/name); requires --commit", &scmRepo);
  f.Int("pr", 0, "PR number; requires --repo and --commit (omit to match by head SHA)", &scmPR);
}

base::Status applyBuildUploadSCMFlags(cli::Command& cmd) {
  const bool commit = cmd.Changed("commit");
  const bool repo = cmd.Changed("repo");
  const bool pr = cmd.Changed("pr");
  if (!commit && !repo && !pr) return base::Ok();
  if (!commit || !repo) {
    return base::Error(
        "explicit SCM metadata requires both --repo owner/name and --commit <full-pr-head-sha>");
  }
  if (pr && scmPR <= 0) {
    return base::Error(
        "invalid --pr: supply a positive PR number or omit the flag to match by commit");
  }
  base::Context ctx =
      TAMSO_TRY(agentinfo::WithUploadSCMContext(cmd.Context(), scmRepo, scmCommit, scmPR));
  cmd.SetContext(std::move(ctx));
  return base::Ok();
}

}  // namespace tamso::cmd
