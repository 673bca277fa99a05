/*
 * Gathers the binding tables of the tool families into one list and checks that list against the
 * tools each profile registers. The check takes both sides as arguments: allToolBindings supplies
 * the bindings and registeredToolsOfEveryProfile the names, while servesProfile decides which
 * bindings count for a profile. It only reports mismatches as text and registers nothing itself.
 */
#include "mcp/tool_bindings.h"

#include <set>

#include "mcp/catalogue.h"

namespace tamso::mcp {

namespace {

using Family = std::span<const ToolBinding> (*)();

// A family missing here contributes no bindings, so its tools show up as having none.
constexpr Family kFamilies[] = {
    statusToolBindings,        compositeToolBindings,        executionToolBindings,
    testToolBindings,          editorToolBindings,           deviceSessionToolBindings,
    deviceGestureToolBindings, deviceControlToolBindings,    deviceLiveStepToolBindings,
    devProfileToolBindings,    runInspectToolBindings,       workflowToolBindings,
    buildToolBindings,         tagFileToolBindings,          libraryToolBindings,
    devLoopToolBindings,       deviceScreenshotToolBindings, deviceDoctorToolBindings,
    deviceStateToolBindings,   schemaToolBindings,
};

}  // namespace

std::vector<ToolBinding> allToolBindings() {
  std::vector<ToolBinding> all;
  for (Family family : kFamilies) {
    std::span<const ToolBinding> rows = family();
    all.insert(all.end(), rows.begin(), rows.end());
  }
  return all;
}

bool servesProfile(const ToolBinding& binding, std::string_view profile) {
  switch (binding.scope) {
    case BindingScope::kEveryProfile:
      return true;
    case BindingScope::kDevProfile:
      return profile == kProfileDev;
    case BindingScope::kOtherProfiles:
      return profile != kProfileDev;
  }
  // Reached only by a value outside the enumeration, which then serves no profile.
  return false;
}

std::vector<ProfileTools> registeredToolsOfEveryProfile() {
  std::vector<ProfileTools> out;
  // The empty name is the flat profile.
  for (std::string_view profile : {"", kProfileDev, kProfileCore, kProfileFull}) {
    ProfileTools tools{std::string(profile), profileToolNames(profile)};
    if (profile == kProfileCore || profile == kProfileFull) {
      for (const ToolSpec& spec : flatProjectTools())
        tools.names.push_back(spec.name);
    }
    out.push_back(std::move(tools));
  }
  return out;
}

std::vector<std::string> toolBindingProblems(std::span<const ToolBinding> bindings,
                                             std::span<const ProfileTools> profiles) {
  std::vector<std::string> problems;
  std::vector<bool> used(bindings.size(), false);
  for (const ProfileTools& tools : profiles) {
    const std::string shown = tools.profile.empty() ? "flat" : tools.profile;
    std::set<std::string_view> seen;
    for (const std::string& name : tools.names) {
      // A name listed twice in a profile is judged once, so it cannot report the same problem
      // twice.
      if (!seen.insert(name).second) continue;
      int serving = 0;
      for (size_t i = 0; i < bindings.size(); ++i) {
        // Two bindings may share a name if their scopes do not overlap: one for the dev profile
        // and one for the others give a count of 1 in each profile, while two for every profile
        // give 2.
        if (bindings[i].name != name || !servesProfile(bindings[i], tools.profile)) continue;
        used[i] = true;
        ++serving;
      }
      if (serving == 0) {
        problems.push_back("tool " + name + " of the " + shown + " profile has no binding");
      } else if (serving > 1) {
        problems.push_back("tool " + name + " of the " + shown + " profile has " +
                           std::to_string(serving) + " bindings");
      }
    }
  }
  // Runs after all profiles, since a binding is unused only if none of them matched it.
  for (size_t i = 0; i < bindings.size(); ++i) {
    if (bindings[i].bind == nullptr) {
      problems.push_back("binding " + std::string(bindings[i].name) + " registers nothing");
    }
    if (!used[i]) {
      problems.push_back("binding " + std::string(bindings[i].name) +
                         " has no catalogue row in the profiles it serves");
    }
  }
  return problems;
}

}  // namespace tamso::mcp
