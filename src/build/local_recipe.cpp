#include "build/local_recipe.h"

#include <fmt/format.h>

#include <optional>
#include <string_view>
#include <vector>

#include "base/context.h"
#include "base/text.h"
#include "build/runner.h"
#include "build/tool_errors.h"
#include "config/build_steps.h"
#include "config/normalize.h"
#include "progress/sink.h"

namespace tamso::build {

namespace {

// The last output lines of a failed command, unless every line was already
// shown as it came.
void printFailedCommandOutput(const base::Error& err, std::string_view label, bool shown,
                              bool debug, progress::Sink& out) {
  const auto* failure = base::As<CommandFailure>(err);
  if (!failure || failure->OutputTail.empty() || shown) return;
  std::string text =
      failure->OmittedLines > 0
          ? fmt::format("Last {} lines of output from {}:", failure->OutputTail.size(), label)
          : fmt::format("Output of {}:", label);
  for (const std::string& line : failure->OutputTail)
    text += "\n  " + line;
  if (!debug) text += "\n\nRun with --debug to see the full output as it happens.";
  out.Warning(text);
}

}  // namespace

void printBuildToolErrorGuidance(const base::Error& err, progress::Sink& out) {
  const auto* tool = base::As<BuildToolError>(err);
  if (!tool) return;
  std::string_view guidance = base::text::TrimSpace(tool->Guidance);
  if (guidance.empty()) return;
  out.Warning("How to fix:\n\n{}", guidance);
}

base::Status executeLocalRecipe(const base::Context& parent, const localRecipeRun& run,
                                progress::Sink& out, buildProgress* progress) {
  const config::EffectiveBuildRecipe& recipe = *run.recipe;
  base::Context ctx = parent;
  base::CancelFunc cancel = [] {};
  if (recipe.TimeoutSeconds) {
    auto [c, f] = base::WithTimeout(parent, std::chrono::seconds(*recipe.TimeoutSeconds));
    ctx = c;
    cancel = f;
  }
  struct CancelAtEnd {
    base::CancelFunc& f;
    ~CancelAtEnd() { f(); }
  } cancel_at_end{cancel};

  std::vector<std::string> setup = TAMSO_TRY(config::CommandStrings(recipe.SetupCommands));
  std::vector<std::string> builds = TAMSO_TRY(config::CommandStrings(recipe.BuildCommands));

  const bool quiet = run.quiet;
  Runner runner(run.projectRoot);
  runner.Interactive = !quiet;
  runner.FilterOutput = !run.debug;
  RunOptions options{.Environment = recipe.Env};
  auto print_line = [quiet, &out](std::string_view line) {
    if (!quiet) out.Nested(progress::Tone::kDetail, line);
  };

  auto run_list = [&](const std::string& name, const std::vector<std::string>& lines) {
    markFailureStage(progress, name);
    for (size_t i = 0; i < lines.size(); ++i) {
      if (!quiet) out.Detail("{} command {}/{}", name, i + 1, lines.size());
      base::Status ran = runner.RunContext(ctx, lines[i], options, print_line);
      if (ran.ok()) continue;
      std::optional<base::Error> ended = ctx.Err();
      if (ended && base::Is(*ended, base::DeadlineExceeded()) && !parent.Err()) {
        return base::Status(base::Error::Wrap(fmt::format("{} commands timed out", name), *ended));
      }
      printBuildToolErrorGuidance(ran.error(), out);
      printFailedCommandOutput(ran.error(), fmt::format("{} command {}", name, i + 1),
                               !quiet && !runner.FilterOutput, run.debug, out);
      return base::Status(
          base::Error::Wrap(fmt::format("{} command {} failed", name, i + 1), ran.error()));
    }
    return base::Ok();
  };
  TAMSO_TRY(run_list("setup", setup));
  TAMSO_TRY(run_list("build", builds));
  return base::Ok();
}

}  // namespace tamso::build
