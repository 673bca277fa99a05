// `device targets`: the device models and OS versions of each platform.
#include <fmt/format.h>

#include "base/json/record.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/device/device_cmd.h"
#include "cmd/io/json_output.h"
#include "cmd/kit/cmd.h"
#include "cmd/session/device_target_catalog.h"
#include "ui/layout.h"
#include "ui/output.h"

namespace tamso::cmd {

namespace {

// One model and runtime of `device targets --json`.
struct deviceTargetPair {
  std::string Model;
  std::string Runtime;
};
TAMSO_JSON_RECORD(deviceTargetPair) {
  field("Model", &Self::Model);
  field("Runtime", &Self::Runtime);
}

}  // namespace

base::Status runDeviceTargets(cli::Command& cmd, const std::vector<std::string>&,
                              const deviceTargetsOptions& opts) {
  // Set by the loader when it uses the built-in list. The catalog can be used either way, so this
  // leads to a warning and not to a failed command.
  std::optional<base::Error> fellBack;
  devicetargets::Catalog catalog = loadCommandDeviceTargetCatalog(cmd.Context(), cmd, &fellBack);
  // The built-in list is said to be one: the service's may differ.
  if (fellBack) {
    ui::PrintWarning(
        "The service's device targets could not be read ({}); this is the built-in list, which "
        "may differ from what the service offers",
        fellBack->text());
  }
  std::vector<std::string> platforms = {"ios", "android"};
  const std::string& only = opts.platform;
  // An unknown platform name ends the command here. A valid one replaces both defaults with its
  // normalized form, so the code below can work from the list alone.
  if (!only.empty()) platforms = {TAMSO_TRY(normalizeDeviceStartPlatform(only))};

  if (opts.json) {
    // Platforms in alphabetical order; one without targets is null.
    std::map<std::string, std::optional<std::vector<deviceTargetPair>>> doc;
    for (const std::string& platform : platforms) {
      std::vector<devicetargets::DevicePair> pairs =
          TAMSO_TRY(catalog.GetAvailableTargetPairs(platform));
      // The lookup creates the key before any pair is seen, so a platform with no pairs still
      // appears in the output. Its list is made at the first pair, which keeps "none" as null and
      // not as an empty array.
      std::optional<std::vector<deviceTargetPair>>& list = doc[platform];
      for (const devicetargets::DevicePair& pair : pairs) {
        if (!list) list.emplace();
        list->push_back({pair.Model, pair.Runtime});
      }
    }
    // The text is built in full before it is written, so a failed lookup for the second platform
    // leaves no half document on the output.
    std::string text = TAMSO_TRY(base::json::Encode(doc, base::json::kIndented));
    (void)writeJSONText(text);
    return base::Ok();
  }

  for (size_t i = 0; i < platforms.size(); ++i) {
    const std::string& platform = platforms[i];
    if (i > 0) ui::Println();
    std::vector<devicetargets::DevicePair> pairs =
        TAMSO_TRY(catalog.GetAvailableTargetPairs(platform));
    base::Result<devicetargets::DevicePair> defaults = catalog.GetDefaultPair(platform);
    // A platform without a default is not an error here: `def` stays an empty pair, which matches
    // no row that names a model or runtime, and the table prints without a star.
    devicetargets::DevicePair def = defaults.ok() ? *defaults : devicetargets::DevicePair{};
    ui::PrintInfo("{} ({} targets)", base::text::ToUpper(platform), pairs.size());
    ui::Println();
    ui::Table table = ui::NewTable({"MODEL", "OS VERSION", "DEFAULT"});
    for (const devicetargets::DevicePair& pair : pairs) {
      table.AddRow({pair.Model, pair.Runtime, pair == def ? "*" : ""});
    }
    table.Render();
  }
  return base::Ok();
}

}  // namespace tamso::cmd
