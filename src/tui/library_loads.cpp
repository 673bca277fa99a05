// The library's background commands: each captures the client and the ids
// it needs, calls the service within 10 seconds and returns one message.
#include <chrono>

#include "api/library.h"
#include "api/library_service.h"
#include "api/listing_walks.h"
#include "api/records.h"
#include "api/variables.h"
#include "api/variables_service.h"
#include "base/json/value.h"
#include "tui/library_screens.h"

namespace tamso::tui {

namespace {

// One deadline covers everything a command does, not each request: the script and file walks use a
// single context, so a long listing must also finish within it.
constexpr auto kLibraryCallLimit = std::chrono::seconds(10);

// Wraps a callable that takes a context and returns a message. Building the command sends nothing;
// the clock starts when it is run with its parent context. The callable is invoked through a const
// closure, so its captures are read-only and it must copy, not move, what it needs from them.
template <typename F>
Cmd libraryCall(F call) {
  return [call = std::move(call)](const base::Context& parent) -> term_msg {
    auto [ctx, cancel] = base::WithTimeout(parent, kLibraryCallLimit);
    // The message is held in a local so that cancel() comes after the service call has ended and
    // before the command returns.
    term_msg msg = call(ctx);
    cancel();
    return msg;
  };
}

// BlockCount is filled for list rows and details alike: a module with 3 blocks shows 3 in the list
// although its Blocks stay unset there. Only the detail load passes true and copies the JSON.
ModuleItem moduleItemFrom(const api::CLIModuleResponse& r, bool with_blocks) {
  ModuleItem item{.ID = r.id,
                  .Name = r.name,
                  .Description = r.description,
                  .BlockCount = static_cast<int64_t>(r.blocks.size())};
  // Copies of the item share this one read-only vector instead of copying the JSON again. A module
  // without blocks still gets a vector, an empty one.
  if (with_blocks) item.Blocks = std::make_shared<const std::vector<base::json::Value>>(r.blocks);
  return item;
}

// Serves list rows and the detail alike, so a row carries the same fields as a fetched script,
// code included. A missing description becomes "", which the Scripts tab leaves undrawn.
ScriptItem scriptItemFrom(const api::CLIScriptInfo& s) {
  return ScriptItem{.ID = s.id,
                    .Name = s.name,
                    .Runtime = s.runtime,
                    .Description = s.description.value_or(""),
                    .Code = s.code};
}

// Turns a status into the optional error that the result messages carry; nullopt means success.
std::optional<base::Error> libraryErrorOf(const base::Status& status) {
  if (status.ok()) return std::nullopt;
  return status.error();
}

}  // namespace

Cmd fetchModulesCmd(hubClientPtr client) {
  return libraryCall([client = std::move(client)](const base::Context& ctx) -> term_msg {
    auto list = client->library.ListModules(ctx);
    // A failure sends an empty list with the error set, and a success can be empty as well, so the
    // receiver must test the error before it takes the list.
    if (!list.ok()) return ModuleListMsg{{}, list.error()};
    ModuleListMsg msg;
    for (const api::CLIModuleResponse& r : list->result)
      msg.Modules.push_back(moduleItemFrom(r, false));
    return msg;
  });
}

Cmd fetchModuleDetailCmd(hubClientPtr client, std::string id) {
  return libraryCall(
      [client = std::move(client), id = std::move(id)](const base::Context& ctx) -> term_msg {
        auto module = client->library.GetModule(ctx, id);
        if (!module.ok()) return ModuleDetailMsg{std::nullopt, module.error()};
        return ModuleDetailMsg{moduleItemFrom(module->result, true), std::nullopt};
      });
}

Cmd deleteModuleCmd(hubClientPtr client, std::string id) {
  return libraryCall(
      [client = std::move(client), id = std::move(id)](const base::Context& ctx) -> term_msg {
        auto deleted = client->library.DeleteModule(ctx, id);
        if (!deleted.ok()) return ModuleDeletedMsg{deleted.error()};
        // A message without an error stands for success. The id is not sent back, so the receiver
        // must know from its own state what was deleted.
        return ModuleDeletedMsg{};
      });
}

Cmd fetchLaunchVarsCmd(hubClientPtr client) {
  return libraryCall([client = std::move(client)](const base::Context& ctx) -> term_msg {
    auto list = client->variables.ListOrgLaunchVariables(ctx);
    if (!list.ok()) return LaunchVarListMsg{{}, list.error()};
    LaunchVarListMsg msg;
    for (const api::OrgLaunchVariable& v : list->result) {
      msg.LaunchVars.push_back(LaunchVarItem{.ID = v.id,
                                             .Key = v.key,
                                             .Value = v.value,
                                             .IsSecret = v.is_secret,
                                             .Description = v.description,
                                             .AttachedTestCount = v.attached_test_count});
    }
    return msg;
  });
}

// The id picks the request. Id "v1" with no value updates the other fields; an empty id with value
// "x" adds a variable; an empty id with no value returns an error and makes no request.
Cmd saveLaunchVarCmd(hubClientPtr client, std::string id, std::string key,
                     std::optional<std::string> value, std::string description, bool secret) {
  return libraryCall([client = std::move(client), id = std::move(id), key = std::move(key),
                      value = std::move(value), description = std::move(description),
                      secret](const base::Context& ctx) -> term_msg {
    if (!id.empty()) {
      // Absent and empty differ here: nullopt stays absent, while "" is passed on as a value. The
      // view points into a string owned by the closure, which lives through the call.
      std::optional<std::string_view> sent_value;
      if (value) sent_value = *value;
      // Key, description and secret go out on every update, so a caller that changes one of them
      // must supply the current values of the others.
      auto saved = client->variables.UpdateOrgLaunchVariable(
          ctx, id, std::string_view(key), sent_value, std::string_view(description), secret);
      if (!saved.ok()) return LaunchVarSavedMsg{saved.error()};
      return LaunchVarSavedMsg{};
    }
    // The refusal travels in the same message as a service failure, so the handler needs no
    // separate path for it. A value that is present but empty passes this test.
    if (!value) return LaunchVarSavedMsg{base::Error("launch variable value is required")};
    auto saved = client->variables.AddOrgLaunchVariable(ctx, key, *value,
                                                        std::string_view(description), secret);
    if (!saved.ok()) return LaunchVarSavedMsg{saved.error()};
    return LaunchVarSavedMsg{};
  });
}

Cmd deleteLaunchVarCmd(hubClientPtr client, std::string id) {
  return libraryCall(
      [client = std::move(client), id = std::move(id)](const base::Context& ctx) -> term_msg {
        auto deleted = client->variables.DeleteOrgLaunchVariable(ctx, id);
        if (!deleted.ok()) return LaunchVarDeletedMsg{deleted.error()};
        return LaunchVarDeletedMsg{};
      });
}

Cmd fetchVariablesCmd(hubClientPtr client) {
  return libraryCall([client = std::move(client)](const base::Context& ctx) -> term_msg {
    auto list = client->variables.ListGlobalVariables(ctx);
    if (!list.ok()) return VariableListMsg{{}, list.error()};
    VariableListMsg msg;
    for (const api::GlobalVariableRow& row : list->result) {
      // A missing value becomes "" and a missing secret flag becomes false, so the screen cannot
      // tell them from a stored "" or false.
      msg.Variables.push_back(VariableItem{.ID = row.id.String(),
                                           .Name = row.variable_name,
                                           .Value = row.variable_value.value_or(""),
                                           .IsSecret = row.is_secret.value_or(false)});
    }
    return msg;
  });
}

Cmd saveVariableCmd(hubClientPtr client, std::string id, std::string name,
                    std::optional<std::string> value, bool secret) {
  return libraryCall([client = std::move(client), id = std::move(id), name = std::move(name),
                      value = std::move(value), secret](const base::Context& ctx) -> term_msg {
    if (!id.empty()) {
      std::optional<std::string_view> sent_value;
      if (value) sent_value = *value;
      auto saved = client->variables.UpdateGlobalVariable(ctx, id, name, sent_value, secret);
      if (!saved.ok()) return VariableSavedMsg{saved.error()};
      return VariableSavedMsg{};
    }
    // Unlike a launch variable, a new variable may come without a value: nullopt is sent as "".
    // The update above passes nullopt through instead.
    auto saved = client->variables.AddGlobalVariable(ctx, name, value.value_or(""), secret);
    if (!saved.ok()) return VariableSavedMsg{saved.error()};
    return VariableSavedMsg{};
  });
}

Cmd deleteVariableCmd(hubClientPtr client, std::string id) {
  return libraryCall(
      [client = std::move(client), id = std::move(id)](const base::Context& ctx) -> term_msg {
        return VariableDeletedMsg{libraryErrorOf(client->variables.DeleteGlobalVariable(ctx, id))};
      });
}

Cmd fetchScriptsCmd(hubClientPtr client) {
  return libraryCall([client = std::move(client)](const base::Context& ctx) -> term_msg {
    // The walk ends in one result, so an error yields no partial list: the message then holds the
    // error and no scripts.
    auto list = api::Whole(api::WalkScripts(client->library, ctx, "", 100));
    if (!list.ok()) return ScriptListMsg{{}, list.error()};
    ScriptListMsg msg;
    for (const api::CLIScriptInfo& s : *list)
      msg.Scripts.push_back(scriptItemFrom(s));
    return msg;
  });
}

Cmd fetchScriptDetailCmd(hubClientPtr client, std::string id) {
  return libraryCall(
      [client = std::move(client), id = std::move(id)](const base::Context& ctx) -> term_msg {
        auto script = client->library.GetScript(ctx, id);
        if (!script.ok()) return ScriptDetailMsg{std::nullopt, script.error()};
        return ScriptDetailMsg{scriptItemFrom(*script), std::nullopt};
      });
}

Cmd updateScriptMetaCmd(hubClientPtr client, std::string id, std::string name,
                        std::string description) {
  return libraryCall([client = std::move(client), id = std::move(id), name = std::move(name),
                      description = std::move(description)](const base::Context& ctx) -> term_msg {
    api::CLIUpdateScriptRequest req;
    req.name = name;
    req.description = description;
    // Only the error of the result is used; on success updateScriptMessage reloads the list to
    // show the new name and description.
    auto updated = client->library.UpdateScript(ctx, id, req);
    if (!updated.ok()) return ScriptUpdatedMsg{updated.error()};
    return ScriptUpdatedMsg{};
  });
}

Cmd deleteScriptCmd(hubClientPtr client, std::string id) {
  return libraryCall(
      [client = std::move(client), id = std::move(id)](const base::Context& ctx) -> term_msg {
        return ScriptDeletedMsg{libraryErrorOf(client->library.DeleteScript(ctx, id))};
      });
}

Cmd fetchFilesCmd(hubClientPtr client) {
  return libraryCall([client = std::move(client)](const base::Context& ctx) -> term_msg {
    auto list = api::Whole(api::WalkOrgFiles(client->library, ctx, 100));
    if (!list.ok()) return FileListMsg{{}, list.error()};
    FileListMsg msg;
    for (const api::CLIOrgFile& f : *list) {
      msg.Files.push_back(FileItem{.ID = f.id,
                                   .Filename = f.filename,
                                   .FileSize = f.file_size,
                                   .ContentType = f.content_type,
                                   .Description = f.description});
    }
    return msg;
  });
}

// The description comes before the client and the id after it. Both are strings, so swapping them
// still compiles and would send the text as the id.
Cmd updateFileDescCmd(std::string description, hubClientPtr client, std::string id) {
  return libraryCall([client = std::move(client), id = std::move(id),
                      description = std::move(description)](const base::Context& ctx) -> term_msg {
    api::CLIOrgFileUpdateRequest req;
    req.description = description;
    auto updated = client->library.UpdateOrgFile(ctx, id, req);
    if (!updated.ok()) return FileUpdatedMsg{updated.error()};
    return FileUpdatedMsg{};
  });
}

Cmd deleteFileCmd(hubClientPtr client, std::string id) {
  return libraryCall(
      [client = std::move(client), id = std::move(id)](const base::Context& ctx) -> term_msg {
        return FileDeletedMsg{libraryErrorOf(client->library.DeleteOrgFile(ctx, id))};
      });
}

}  // namespace tamso::tui
