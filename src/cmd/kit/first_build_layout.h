// How the command line lays out what the first build reports: each build
// and its end, the help after a failed one, each upload, and the plans and
// suggestions between them, through the output kit.
#pragma once

namespace tamso::progress {
struct FirstBuildBegan;
struct FirstBuildEnded;
struct BuildFailureHelp;
struct FirstUpload;
struct FirstBuildPlan;
}  // namespace tamso::progress

namespace tamso::cmd {

void printFirstBuildBegan(const progress::FirstBuildBegan& build);
void printFirstBuildEnded(const progress::FirstBuildEnded& build);
void printBuildFailureHelp(const progress::BuildFailureHelp& help);
void printFirstUpload(const progress::FirstUpload& upload);
void printFirstBuildPlan(const progress::FirstBuildPlan& plan);

}  // namespace tamso::cmd
