// The explicit source-control identity of `build upload`: --commit, --repo
// and --pr, which replace the identity detected from the CI environment.
#include "agentinfo/ci_context.h"
#include "cli/command.h"
#include "cmd/build/build_upload.h"

namespace tamso::cmd {

// The values land in the caller's flags struct by address, so it has to outlive the parse. The
// texts state the dependencies between the three flags, but nothing here enforces them;
// applyBuildUploadSCMFlags does.
void addBuildUploadSCMFlags(cli::FlagSet& f, uploadSCMFlags& flags) {
  f.String("commit", "",
           "Full PR head commit SHA; requires --repo and overrides detected SCM identity",
           &flags.commit);
  f.String("repo", "", "Base GitHub repository (owner/name); requires --commit", &flags.repo);
  f.Int("pr", 0, "PR number; requires --repo and --commit (omit to match by head SHA)", &flags.pr);
}

// The rules ask whether a flag was given, not what it holds: an omitted --pr passes with its
// default 0, while an explicit --pr 0 is refused.
base::Status applyBuildUploadSCMFlags(cli::Command& cmd, const uploadSCMFlags& flags) {
  const bool commit = cmd.Changed("commit");
  const bool repo = cmd.Changed("repo");
  const bool pr = cmd.Changed("pr");
  if (!commit && !repo && !pr) return base::Ok();
  // Also catches --pr on its own, since both other flags are then unset.
  if (!commit || !repo) {
    return base::Error(
        "explicit SCM metadata requires both --repo owner/name and --commit <full-pr-head-sha>");
  }
  if (pr && flags.pr <= 0) {
    return base::Error(
        "invalid --pr: supply a positive PR number or omit the flag to match by commit");
  }
  base::Context ctx =
      TAMSO_TRY(agentinfo::WithUploadSCMContext(cmd.Context(), flags.repo, flags.commit, flags.pr));
  // The identity travels in the command's context, so this has to run before the upload reads
  // cmd.Context().
  cmd.SetContext(std::move(ctx));
  return base::Ok();
}

}  // namespace tamso::cmd
