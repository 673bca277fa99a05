// `device targets`: the device models and OS versions of each platform.
#include <fmt/format.h>

#include "base/json/value.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "cmd/cmd.h"
#include "cmd/device/device_cmd.h"
#include "cmd/device_target_catalog.h"
#include "cmd/json_output.h"
#include "ui/layout.h"
#include "ui/output.h"

namespace tamso::cmd {

base::Status runDeviceTargets(cli::Command& cmd, const std::vector<std::string>&,
                              const deviceTargetsOptions& opts) {
  devicetargets::Catalog catalog = loadCommandDeviceTargetCatalog(cmd.Context(), cmd);
  std::vector<std::string> platforms = {"ios", "android"};
  const std::string& only = opts.platform;
  if (!only.empty()) platforms = {TAMSO_TRY(normalizeDeviceStartPlatform(only))};

  if (opts.json) {
    base::json::Value doc = base::json::Value::object();
    for (const std::string& platform : platforms) {
      std::vector<devicetargets::DevicePair> pairs =
          TAMSO_TRY(catalog.GetAvailableTargetPairs(platform));
      base::json::Value list = nullptr;
      for (const devicetargets::DevicePair& pair : pairs) {
        list.push_back({{"Model", pair.Model}, {"Runtime", pair.Runtime}});
      }
      doc[platform] = std::move(list);
    }
    std::string text = TAMSO_TRY(base::json::Write(doc, base::json::kIndented));
    (void)writeJSONText(text);
    return base::Ok();
  }

  for (size_t i = 0; i < platforms.size(); ++i) {
    const std::string& platform = platforms[i];
    if (i > 0) ui::Println();
    std::vector<devicetargets::DevicePair> pairs =
        TAMSO_TRY(catalog.GetAvailableTargetPairs(platform));
    base::Result<devicetargets::DevicePair> defaults = catalog.GetDefaultPair(platform);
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
