// Blocks between the two forms: module and script names to ids before a
// push, tasks to blocks and ids to names after a pull.
#include <fmt/format.h>

#include "api/library.h"
#include "api/library_service.h"
#include "base/gotext.h"
#include "base/json/codec.h"
#include "base/json/writer.h"
#include "base/text.h"
#include "sync/sync.h"

namespace tamso::sync {

using config::TestBlock;

// Tells resolveBlockNames whether a step type merely repeats what the block type implies. Both
// words are compared exactly: "if" with "decision" is true, "if" with "extract" is false, and a
// block type outside the table is false, so its step type is kept.
bool isDefaultStepType(std::string_view type, std::string_view step_type) {
  static const std::map<std::string_view, std::string_view> kDefaults = {
      {"if", "decision"},
      {"while", "loop"},
      {"extraction", "extract"},
      {"validation", "validation"},
      {"instructions", "instruction"},
      {"module_import", "module_import"},
      {"code_execution", "code_execution"},
  };
  auto it = kDefaults.find(type);
  return it != kDefaults.end() && it->second == step_type;
}

// A listing that fails leaves its map empty instead of failing the call; blocks that refer to
// those ids then simply keep the ids.
NameMappings Resolver::fetchNameMappings(const base::Context& ctx) const {
  NameMappings m;
  if (auto scripts = services.library.ListScripts(ctx, "", 500, 0); scripts.ok()) {
    for (const auto& s : scripts->scripts)
      m.scripts[s.id] = s.name;
  }
  if (auto modules = services.library.ListModules(ctx); modules.ok()) {
    for (const auto& mod : modules->result)
      m.modules[mod.id] = mod.name;
  }
  return m;
}

// Edits the blocks in place; both maps go from id to name. An id is dropped only once a name
// stands in its place, so a block with an unknown id keeps its reference.
void resolveBlockNames(std::vector<TestBlock>& blocks,
                       const std::map<std::string, std::string>& scripts,
                       const std::map<std::string, std::string>& modules) {
  for (TestBlock& b : blocks) {
    if (b.Type == "code_execution") {
      if (!b.StepDescription.empty()) {
        // A code block may carry its script's id in the description. With "s1" mapped to "login",
        // a description "s1" becomes Script "login" and is cleared; text that is no known id stays
        // a description.
        if (auto it = scripts.find(b.StepDescription); it != scripts.end()) {
          b.Script = it->second;
          b.ScriptID = b.StepDescription;
          b.StepDescription.clear();
        }
      }
      // Reached with an empty name when the description gave none; the block's own script id is
      // tried next.
      if (b.Script.empty()) {
        if (auto it = scripts.find(b.ScriptID); it != scripts.end()) b.Script = it->second;
      }
      if (!b.Script.empty()) b.ScriptID.clear();
    }
    if (b.Type == "module_import") {
      // Unlike the script lookup, a name found here replaces a module name the block already has.
      if (auto it = modules.find(b.ModuleID); it != modules.end()) b.Module = it->second;
      if (!b.Module.empty()) b.ModuleID.clear();
    }
    if (isDefaultStepType(b.Type, b.StepType)) b.StepType.clear();
    // A condition repeated word for word as the description carries nothing extra, so only the
    // condition is kept.
    if ((b.Type == "if" || b.Type == "while") && !b.Condition.empty() &&
        b.Condition == b.StepDescription) {
      b.StepDescription.clear();
    }
    if (!b.Then.empty()) resolveBlockNames(b.Then, scripts, modules);
    if (!b.Else.empty()) resolveBlockNames(b.Else, scripts, modules);
    if (!b.Body.empty()) resolveBlockNames(b.Body, scripts, modules);
  }
}

// Fills in missing ids from names, in place and through nested lists. A block that already has an
// id is left alone, even if its name is unknown. Names must match exactly, and each miss adds a
// message while the walk goes on, so one push reports them all.
void resolveBlockNamesForPushWalk(std::vector<TestBlock>& blocks,
                                  const std::map<std::string, std::string>& scripts_by_name,
                                  const std::map<std::string, std::string>& modules_by_name,
                                  std::vector<std::string>& messages) {
  for (TestBlock& b : blocks) {
    if (b.Type == "module_import" && b.ModuleID.empty() && !b.Module.empty()) {
      if (auto it = modules_by_name.find(b.Module); it != modules_by_name.end()) {
        b.ModuleID = it->second;
      } else {
        messages.push_back(
            fmt::format("module {} not found; use an exact module name", base::Quote(b.Module)));
      }
    }
    if (b.Type == "code_execution" && b.ScriptID.empty() && !b.Script.empty()) {
      if (auto it = scripts_by_name.find(b.Script); it != scripts_by_name.end()) {
        b.ScriptID = it->second;
      } else {
        messages.push_back(
            fmt::format("script {} not found; use an exact script name", base::Quote(b.Script)));
      }
    }
    if (!b.Then.empty())
      resolveBlockNamesForPushWalk(b.Then, scripts_by_name, modules_by_name, messages);
    if (!b.Else.empty())
      resolveBlockNamesForPushWalk(b.Else, scripts_by_name, modules_by_name, messages);
    if (!b.Body.empty())
      resolveBlockNamesForPushWalk(b.Body, scripts_by_name, modules_by_name, messages);
  }
}

base::Status resolveBlockNamesForPush(std::vector<TestBlock>& blocks,
                                      const std::map<std::string, std::string>& scripts,
                                      const std::map<std::string, std::string>& modules) {
  std::map<std::string, std::string> scripts_by_name;
  std::map<std::string, std::string> modules_by_name;
  // The maps are turned round to go from name to id. When two ids share a name, the later id in
  // map order stays: "a" and "b" both named "login" give "b".
  for (const auto& [id, name] : scripts)
    scripts_by_name[name] = id;
  for (const auto& [id, name] : modules)
    modules_by_name[name] = id;
  std::vector<std::string> messages;
  resolveBlockNamesForPushWalk(blocks, scripts_by_name, modules_by_name, messages);
  // On an error the blocks may be partly changed, since names that were found have already
  // received their ids.
  if (messages.empty()) return base::Ok();
  return base::Error(base::text::Join(messages, "; "));
}

std::vector<TestBlock> deepCopyBlocks(const std::vector<TestBlock>& blocks) {
  // The records own their nested lists, so a copy shares nothing.
  return blocks;
}

// Works on copies, so the caller's blocks keep their ids; nested lists are stripped by the same
// call.
std::vector<TestBlock> stripBlockIDs(const std::vector<TestBlock>& blocks) {
  std::vector<TestBlock> out;
  out.reserve(blocks.size());
  for (const TestBlock& b : blocks) {
    TestBlock c = b;
    c.ID.clear();
    if (!c.Then.empty()) c.Then = stripBlockIDs(c.Then);
    if (!c.Else.empty()) c.Else = stripBlockIDs(c.Else);
    if (!c.Body.empty()) c.Body = stripBlockIDs(c.Body);
    out.push_back(std::move(c));
  }
  return out;
}

// Goes through JSON text so that the task list is read by the block record's own decoder. A null
// value means no tasks and gives an empty list, not an error.
base::Result<std::vector<TestBlock>> convertTasksToBlocks(const base::json::Value& tasks) {
  if (tasks.is_null()) return std::vector<TestBlock>{};
  auto text = base::json::Write(tasks);
  if (!text.ok()) return base::Error::Wrap("marshal tasks", text.error());
  auto blocks = base::json::Decode<std::vector<TestBlock>>(*text);
  if (!blocks.ok()) return base::Error::Wrap("unmarshal blocks", blocks.error());
  return std::move(*blocks);
}

}  // namespace tamso::sync
