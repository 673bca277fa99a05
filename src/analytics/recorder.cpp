/*
 * Collects telemetry events in memory and hands them over in one batch. StartCommand captures the
 * started event and returns a run; output lines and completions gather on that run until Complete
 * turns them into the final event, and Flush then empties the recorder. Flush must come after
 * Complete, or the final event misses the batch. The recorder and each run have their own mutex,
 * and neither is held while the flush function runs.
 */
#include "analytics/recorder.h"

#include <errno.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "agentinfo/agentinfo.h"
#include "analytics/redaction.h"
#include "analytics/sender.h"
#include "auth/active_key.h"
#include "auth/manager.h"
#include "base/build_target.h"
#include "base/json/record.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "base/uuid.h"

namespace tamso::analytics {

namespace json = base::json;

namespace {

// Go's strconv.ParseBool, true side.
bool parsesTrue(const char* value) {
  // An unset variable and any other spelling, such as "yes" or "tRUE", count as not true.
  if (value == nullptr) return false;
  std::string_view v = base::text::TrimSpace(value);
  return v == "1" || v == "t" || v == "T" || v == "true" || v == "TRUE" || v == "True";
}

// The specific systems are tested before the plain CI variable, because many of them set CI as
// well and would otherwise be reported as "generic". GITHUB_ACTIONS must be exactly "true", while
// for the others any non-empty value will do.
std::string ciProvider() {
  auto nonEmpty = [](const char* name) {
    const char* v = std::getenv(name);
    return v != nullptr && *v != '\0';
  };
  const char* gha = std::getenv("GITHUB_ACTIONS");
  if (gha != nullptr && std::string_view(gha) == "true") return "github_actions";
  if (nonEmpty("GITLAB_CI")) return "gitlab";
  if (nonEmpty("CIRCLECI")) return "circleci";
  if (nonEmpty("BUILDKITE")) return "buildkite";
  if (nonEmpty("JENKINS_URL")) return "jenkins";
  if (nonEmpty("CI")) return "generic";
  return "";
}

// The steady clock keeps durations right when the system time is changed during a run.
int64_t millisSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               start)
      .count();
}

// The names of the flags set on the command line, own and inherited, sorted.
std::vector<std::string> changedFlagNames(const cli::Command& cmd) {
  // The set both sorts the names and drops a flag listed twice. Only names are taken, not the
  // values given.
  std::set<std::string> names;
  for (const cli::Flag* flag : cmd.AllFlags()) {
    if (flag->changed()) names.insert(flag->name());
  }
  return {names.begin(), names.end()};
}

// A blank domain or status leaves what props already holds. The free properties come last, so a
// key such as "domain" among them replaces the field written above. The exit code is left to the
// caller.
void mergeCompletion(json::Object& props, const CommandCompletion& c) {
  if (std::string d = base::text::Trimmed(c.Domain); !d.empty()) props["domain"] = d;
  if (std::string s = base::text::Trimmed(c.DomainStatus); !s.empty()) props["domain_status"] = s;
  for (const auto& [key, value] : c.Properties)
    props[key] = value;
}

// Its address is the context key, so the value does not matter.
const char kRunKey = 0;

}  // namespace

bool TelemetryDisabledByEnv(std::string_view invocation_name) {
  // The opt-out variables are tested first, so TAMSO_ANALYTICS_TEST cannot turn telemetry back on
  // against them.
  if (parsesTrue(std::getenv("TAMSO_TELEMETRY_DISABLED")) ||
      parsesTrue(std::getenv("DO_NOT_TRACK"))) {
    return true;
  }
  if (invocation_name.ends_with(".test") || invocation_name.ends_with(".test.exe")) {
    return !parsesTrue(std::getenv("TAMSO_ANALYTICS_TEST"));
  }
  return false;
}

std::shared_ptr<Recorder> NewNoop() {
  // The constructor is private, so std::make_shared cannot reach it; this friend function calls
  // new itself.
  return std::shared_ptr<Recorder>(new Recorder());
}

std::shared_ptr<Recorder> NewFromEnv(const Config& cfg) {
  const char* name = program_invocation_name;
  if (TelemetryDisabledByEnv(name != nullptr ? name : "")) return NewNoop();
  // The closure owns a copy of the address, because the recorder may outlive cfg.
  std::string backend = cfg.BackendURL;
  return NewWithFlusher(
      cfg, [backend](TelemetryPayload payload) { SpawnTelemetry(payload.events, backend); });
}

std::shared_ptr<Recorder> NewWithFlusher(const Config& cfg, FlushFunc flush) {
  if (!flush) return NewNoop();
  std::shared_ptr<Recorder> rec(new Recorder());
  rec->enabled_ = true;
  rec->flush_ = std::move(flush);

  std::string instanceID;
  std::string authMethod;
  // Identity is optional: if the manager, the instance id or the active key cannot be had, the
  // matching texts stay empty and their properties are left out of the events.
  if (auto manager = auth::NewManager(); manager.ok()) {
    if (auto id = manager->GetOrCreateClientInstanceID(); id.ok()) instanceID = *id;
    const auth::ActiveKey active = auth::ResolveActiveKey(*manager);
    if (active.Status.ok() && active.Resolution.Credentials) {
      const auth::Credentials& creds = *active.Resolution.Credentials;
      rec->userID_ = base::text::Trimmed(creds.UserID);
      rec->orgID_ = base::text::Trimmed(creds.OrgID);
      authMethod = base::text::Trimmed(creds.AuthMethod);
    }
  }

  json::Object& props = rec->baseProps_;
  std::string version = base::text::Trimmed(cfg.Version);
  props["cli_version"] = version.empty() ? "dev" : version;
  props["os"] = std::string(base::BuildOS());
  props["arch"] = std::string(base::BuildArch());
  props["service"] = "tamso-cli";
  if (std::string commit = base::text::Trimmed(cfg.Commit); !commit.empty())
    props["cli_commit"] = commit;
  if (std::string date = base::text::Trimmed(cfg.Date); !date.empty())
    props["cli_build_date"] = date;
  if (!instanceID.empty()) props["client_instance_id"] = instanceID;
  if (std::string ci = ciProvider(); !ci.empty()) props["ci_provider"] = ci;
  agentinfo::AgentInfo agent = agentinfo::Detect();
  if (!agent.Name.empty()) {
    props["agent"] = agent.Name;
    // Session id and originator come from environment text, so they are sanitized, and a value
    // with nothing left is omitted. Both are considered only once an agent has been recognised.
    if (std::string id = sanitizeString(agent.SessionID); !id.empty()) {
      props["agent_session_id"] = id;
    }
    if (std::string origin = sanitizeString(agent.Originator); !origin.empty()) {
      props["agent_originator"] = origin;
    }
    if (agent.Remote) props["agent_remote"] = true;
  }
  if (!authMethod.empty()) props["auth_method"] = authMethod;
  return rec;
}

json::Object Recorder::baseProperties() const {
  std::lock_guard lock(mu_);
  return baseProps_;
}

void Recorder::Flush() {
  std::vector<TelemetryEvent> events;
  {
    // Swapping the events out keeps the lock short and lets the flush function run without it, so
    // a slow flush does not block captures. A second Flush finds an empty list and sends nothing.
    std::lock_guard lock(mu_);
    events.swap(events_);
  }
  if (events.empty() || !flush_) return;
  flush_(TelemetryPayload{std::move(events)});
}

// Properties are laid over one another in the order base, identity, run, extra, and the later one
// wins for an equal key. The lock covers only the recorder's own fields and is released while the
// maps are merged.
void Recorder::capture(std::string_view name, const CommandRun* run, json::Object extra) {
  if (!Enabled()) return;
  std::string event = base::text::Trimmed(name);
  if (event.empty()) return;
  json::Object props;
  {
    std::lock_guard lock(mu_);
    props = baseProps_;
    if (!userID_.empty()) props["user_id"] = userID_;
    if (!orgID_.empty()) props["org_id"] = orgID_;
  }
  if (run != nullptr) {
    // Reading these without the run's mutex works because StartCommand fills them before it
    // returns the run, and nothing changes them afterwards. Code that changes them later would
    // need a lock here.
    for (const auto& [key, value] : run->props_)
      props[key] = value;
  }
  for (auto& [key, value] : extra)
    props[key] = std::move(value);
  TelemetryEvent captured{std::move(event), base::Time::NowLocal(), std::move(props)};
  std::lock_guard lock(mu_);
  events_.push_back(std::move(captured));
}

std::shared_ptr<CommandRun> Recorder::StartCommand(const cli::Command* cmd,
                                                   const std::vector<std::string>& args) {
  if (!Enabled() || cmd == nullptr) return nullptr;
  std::shared_ptr<CommandRun> run(new CommandRun());
  // The run shares ownership of its recorder, so it can still complete after the caller drops its
  // own pointer. shared_from_this needs a recorder already held by a shared_ptr, which both
  // factory functions ensure.
  run->rec_ = shared_from_this();
  run->startedAt_ = std::chrono::steady_clock::now();
  run->commandID_ = base::UUID::NewRandom().String();
  // Worked out once from the command and its arguments, then used to scrub every observed output
  // line and the final error message.
  run->diagnosticRedactions_ = commandDiagnosticRedactions(*cmd, args);

  json::Object& props = run->props_;
  props["command"] = cmd->CommandPath();
  props["command_use"] = cmd->spec().use;
  props["command_id"] = run->commandID_;
  // Positional arguments are reported as a count and a presence mark; their text does not enter
  // the properties.
  props["positional_count"] = static_cast<int64_t>(args.size());
  if (!args.empty()) props["positional_args_present"] = true;
  if (std::vector<std::string> names = changedFlagNames(*cmd); !names.empty()) {
    props["flag_names"] = names;
  }
  // Must follow the property assignments, since capture copies them into the event at this moment.
  capture(kEventCommandStarted, run.get(), {});
  return run;
}

void CommandRun::Complete(const std::optional<base::Error>& err) {
  // The once flag makes the first outcome final, also when two threads complete the run together.
  std::call_once(complete_, [&] {
    json::Object props;
    props["duration_ms"] = millisSince(startedAt_);
    std::optional<CommandCompletion> attached;
    std::vector<json::Value> tail;
    {
      // Completion and tail are copied under the run's lock, which is released before capture
      // takes the recorder's lock, so the two are not nested here.
      std::lock_guard lock(mu_);
      attached = completion_;
      tail = outputTail_;
    }
    // Merged before the error's own completion, so the latter wins: an attached status "running"
    // and an own status "failed" are reported as "failed".
    if (attached) mergeCompletion(props, *attached);

    // This kind is tested ahead of ordinary errors because it is an error by type but counts as a
    // completed command, with its own exit code.
    if (const CompletedError* completed = err ? base::As<CompletedError>(*err) : nullptr) {
      CommandCompletion own = completed->Completion();
      props["exit_code"] = static_cast<int64_t>(own.ExitCode);
      mergeCompletion(props, own);
      rec_->capture(kEventCommandCompleted, this, std::move(props));
      return;
    }
    if (err) {
      props["error"] = true;
      props["exit_code"] = int64_t{1};
      std::optional<std::string> safe = SafeDiagnosticOf(*err);
      // Even a prepared diagnostic passes through the scrubber. With one present the output tail
      // is withheld, since the printed lines could repeat the error text that the diagnostic
      // replaces.
      props["error_message"] =
          sanitizeDiagnosticString(safe ? *safe : err->text(), diagnosticRedactions_);
      if (!safe && !tail.empty()) props["output_tail"] = tail;
      rec_->capture(kEventCommandFailed, this, std::move(props));
      return;
    }
    props["exit_code"] = int64_t{0};
    rec_->capture(kEventCommandCompleted, this, std::move(props));
  });
}

void CommandRun::Flush() {
  if (rec_) rec_->Flush();
}

void CommandRun::ObserveOutput(std::string_view level, std::string_view message) {
  if (!rec_ || !rec_->Enabled()) return;
  // Scrubbing happens before storing, so the tail holds no raw output, and before locking, so the
  // lock covers only the list. A line with nothing left is dropped.
  std::string text = sanitizeDiagnosticString(message, diagnosticRedactions_);
  if (text.empty()) return;
  json::Value entry = json::Value::object();
  entry["level"] = base::text::Trimmed(level);
  entry["message"] = std::move(text);
  entry["offset_ms"] = millisSince(startedAt_);
  std::lock_guard lock(mu_);
  outputTail_.push_back(std::move(entry));
  // The oldest entries go first: with a limit of 20, the 21st line pushes out the first.
  if (outputTail_.size() > kMaxOutputTail) {
    outputTail_.erase(
        outputTail_.begin(),
        outputTail_.begin() + static_cast<std::ptrdiff_t>(outputTail_.size() - kMaxOutputTail));
  }
}

base::Context ContextWithCommandRun(const base::Context& ctx, std::shared_ptr<CommandRun> run) {
  // The shared pointer itself is the stored value, so CommandRunFromContext has to ask for that
  // same pointer type.
  return base::WithValue(ctx, &kRunKey, std::move(run));
}

std::shared_ptr<CommandRun> CommandRunFromContext(const base::Context& ctx) {
  const auto* run = ctx.ValueAs<std::shared_ptr<CommandRun>>(&kRunKey);
  return run ? *run : nullptr;
}

void SetCommandCompletion(const base::Context& ctx, const CommandCompletion& completion) {
  std::shared_ptr<CommandRun> run = CommandRunFromContext(ctx);
  if (!run || !run->rec_ || !run->rec_->Enabled()) return;
  std::lock_guard lock(run->mu_);
  // The first completion is stored whole and later ones only refine it: blank texts and exit code
  // 0 keep the earlier value. After exit code 2 with domain "tests", a second completion holding
  // only the status "failed" leaves 2 and "tests" in place. Properties are merged key by key, the
  // newer value winning.
  if (!run->completion_) {
    run->completion_ = completion;
    return;
  }
  CommandCompletion& stored = *run->completion_;
  if (std::string d = base::text::Trimmed(completion.Domain); !d.empty()) stored.Domain = d;
  if (std::string s = base::text::Trimmed(completion.DomainStatus); !s.empty())
    stored.DomainStatus = s;
  if (completion.ExitCode != 0) stored.ExitCode = completion.ExitCode;
  for (const auto& [key, value] : completion.Properties)
    stored.Properties[key] = value;
}

void MarkFlagValue(cli::Command& cmd, std::string_view flag_name) {
  cli::Flag* flag = cmd.Flags().Lookup(flag_name);
  // Persistent flags are searched only when the command's own set lacks the name; a name found in
  // neither is ignored.
  if (flag == nullptr) flag = cmd.PersistentFlags().Lookup(flag_name);
  if (flag != nullptr) flag->Annotate("tamso.analytics.safe_value", {"true"});
}

}  // namespace tamso::analytics

namespace tamso::analytics {

TAMSO_JSON_RECORD_FIELDS(TelemetryEvent) {
  field("event", &Self::event);
  field("timestamp", &Self::timestamp);
  field("properties", &Self::properties, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(TelemetryPayload) {
  field("events", &Self::events);
}

}  // namespace tamso::analytics
