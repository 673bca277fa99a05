// The `version` command.
#include <iostream>

#include "base/json/record.h"
#include "base/json/writer.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "ui/ui.h"

namespace tamso::cmd {

namespace {

// Holds only what the JSON document shows; the record below gives the members their lower-case
// keys.
struct versionInfo {
  std::string Commit;
  std::string Date;
  std::string Version;
};
TAMSO_JSON_RECORD(versionInfo) {
  field("commit", &Self::Commit);
  field("date", &Self::Date);
  field("version", &Self::Version);
}

}  // namespace

std::unique_ptr<cli::Command> newVersionCmd() {
  return std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "version",
      .short_help = "Show version information",
      .run = [](cli::Command& cmd, const std::vector<std::string>&) -> base::Status {
        BuildStamp stamp = builtInStamp();
        // The version comes from resolvedVersion, as in the update notice, while commit and date
        // come from the build stamp.
        const std::string& version = resolvedVersion();
        // JSON output returns before the banner and the text lines, so those never mix with the
        // document.
        if (rootFlags(cmd).json) {
          auto text = base::json::Encode(versionInfo{stamp.commit, stamp.date, version},
                                         base::json::kIndented);
          // Nothing has been written when encoding fails, so the caller gets an error and no
          // partial document.
          if (!text.ok()) return base::Error::Wrap("failed to marshal version info", text.error());
          cmd.DocumentOut() << *text << std::flush;
          return base::Ok();
        }
        ui::PrintBanner(version);
        // Flushed at once, so that this line is out before the ui functions print theirs.
        cmd.Out() << "tamso version " << version << "\n" << std::flush;
        ui::PrintInfo("Commit: {}", stamp.commit);
        ui::PrintInfo("Built: {}", stamp.date);
        return base::Ok();
      },
  });
}

}  // namespace tamso::cmd
