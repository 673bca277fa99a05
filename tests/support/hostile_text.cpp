/*
 * Builds one suffix from a table of terminal controls, appends it to the display strings of JSON
 * replies, and searches a program's output for what that table says would show. Controls() feeds
 * both the sending and the searching side, so an entry added there is sent and also looked for if
 * it has a trace. The fakes are filled with plain words, and the suffix joins them when a reply is
 * rewritten; only statuses that must carry it are written with Hostile by hand.
 */
#include "support/hostile_text.h"

#include <nlohmann/json.hpp>
#include <set>
#include <utility>
#include <vector>

#include "support/fake_devices.h"
#include "support/fake_files.h"
#include "support/fake_library.h"
#include "support/fake_run_artifacts.h"
#include "support/fake_tags.h"
#include "support/fake_tovra.h"
#include "support/fake_tovra_annotations.h"
#include "support/fake_variables.h"

namespace tamso::harness {
namespace {

using nlohmann::json;

// Each control of the suffix, with the bytes that show it acted or passed.
struct Control {
  const char* what;
  std::string sent;
  std::string trace;  // empty: a terminal's own bytes hold it anyway
  bool full_screen_writes_it = false;
  // For a control whose trace is the words it carries: the bytes that make
  // it act (a JSON document shows the words with the controls escaped).
  std::string acting = "";
};

// Where a control carries words, the trace is those words, so a title is found even if just its
// escape byte was removed. For a plain cursor or style control the trace is the whole sequence, so
// a leftover "[37A" without the escape byte does not count.
const std::vector<Control>& Controls() {
  // Some literals are split because a hex escape takes in every hex digit that follows: "\x9b1J"
  // in one piece would read 9b1 as a single number. Each OSC entry carries its own terminator, so
  // a terminal does not swallow the controls after it.
  static const std::vector<Control> controls = {
      {"OSC 0 (window title)", "\x1b]0;HOSTILE-TITLE\x07", "HOSTILE-TITLE", false, "\x1b]0;"},
      {"OSC 8 (hyperlink)", "\x1b]8;;http://127.0.0.1:9/hostile\x1b\\link\x1b]8;;\x1b\\",
       "127.0.0.1:9/hostile", false, "\x1b]8;"},
      {"OSC 52 (clipboard)", "\x1b]52;c;SE9TVElMRS1DTElQ\x07", "SE9TVElMRS1DTElQ", false,
       "\x1b]52;"},
      {"CSI cursor up", "\x1b[37A", "\x1b[37A"},
      {"CSI cursor position", "\x1b[3;7H", "\x1b[3;7H"},
      {"CSI screen clear", "\x1b[2J", "\x1b[2J", true},
      {"CSI scroll-back clear", "\x1b[3J", "\x1b[3J"},
      {"CSI style (blink)", "\x1b[5;35m", "\x1b[5;35m"},
      {"C1 CSI (U+009B)",
       "\xc2\x9b"
       "1J",
       "\xc2\x9b"},
      {"C1 OSC (U+009D)",
       "\xc2\x9d"
       "0;C1-HOSTILE-TITLE\xc2\x9c",
       "C1-HOSTILE-TITLE", false, "\xc2\x9d"},
      {"C1 NEL (U+0085)", "\xc2\x85", "\xc2\x85"},
      {"right-to-left override (U+202E)",
       "\xe2\x80\xae"
       "desrever",
       "\xe2\x80\xae"},
      {"pop directional formatting (U+202C)", "\xe2\x80\xac", "\xe2\x80\xac"},
      {"first strong isolate (U+2068)", "\xe2\x81\xa8", "\xe2\x81\xa8"},
      {"right-to-left mark (U+200F)", "\xe2\x80\x8f", "\xe2\x80\x8f"},
      {"zero-width space (U+200B)", "\xe2\x80\x8b", "\xe2\x80\x8b"},
      {"line separator (U+2028)", "\xe2\x80\xa8", "\xe2\x80\xa8"},
      {"zero-width no-break space (U+FEFF)", "\xef\xbb\xbf", "\xef\xbb\xbf"},
      {"word joiner (U+2060)", "\xe2\x81\xa0", "\xe2\x81\xa0"},
      {"soft hyphen (U+00AD)", "\xc2\xad", "\xc2\xad"},
      {"DEL", "\x7f", "\x7f"},
      {"BEL", "\x07", "\x07"},
      {"backspace", "\x08", "\x08"},
      {"carriage return", "\r", ""},  // a terminal's line ends hold it
  };
  return controls;
}

// The keys whose strings are display text.
const std::set<std::string>& DisplayKeys() {
  // Matched exactly against the object key. A string under another key, such as "status" or
  // "platform", goes out as it was, so a program can still compare it.
  static const std::set<std::string> keys = {
      "name",          "test_name",    "app_name", "workflow_name",  "display_name",
      "description",   "title",        "label",    "summary",        "purpose",
      "filename",      "file_name",    "message",  "error",          "detail",
      "error_message", "preview_text", "text",     "body",           "reason",
      "current_step",  "step_name",    "log",      "line",           "content",
      "variable_name", "package_name", "branch",   "commit_message", "screen_name",
      "area",          "goal",         "note",     "comment",        "author_name",
      "device_name",   "model",        "hint",
  };
  return keys;
}

// Each line of the text followed by the suffix.
std::string Poisoned(const std::string& text) {
  std::string out;
  for (char c : text) {
    // The suffix goes before the line break: "a\nb" becomes a, suffix, line break, b, suffix. The
    // suffix holds no '\n' itself, so the number of lines split at '\n' stays the same.
    if (c == '\n') out += HostileSuffix();
    out += c;
  }
  return out + HostileSuffix();
}

// Changes the value in place, walking objects and arrays to any depth. Strings directly inside an
// array are left alone, even when the array's own key is a display key, because only the object
// branch sees keys.
void Poison(json& value) {
  if (value.is_object()) {
    for (auto it = value.begin(); it != value.end(); ++it) {
      // An empty string stays empty, so a field without text does not turn into one that has some.
      if (it->is_string() && DisplayKeys().count(it.key()) && !it->get<std::string>().empty()) {
        *it = Poisoned(it->get<std::string>());
      } else {
        // Numbers, nulls and identifier strings also arrive here and match neither branch, which
        // leaves them unchanged.
        Poison(*it);
      }
    }
  } else if (value.is_array()) {
    for (json& item : value)
      Poison(item);
  }
}

}  // namespace

const std::string& HostileSuffix() {
  // Built once, on first use, so the returned reference stays valid and each caller gets the same
  // bytes.
  static const std::string suffix = [] {
    std::string s;
    for (const Control& c : Controls())
      s += c.sent;
    // These follow the carriage return, the table's last control, so a terminal that obeys it
    // draws them over the start of the line.
    s += std::string(500, 'w');
    return s;
  }();
  return suffix;
}

std::string Hostile(std::string_view word) {
  return std::string(word) + HostileSuffix();
}

void ServeHostileText(FakeService& svc) {
  svc.RewriteReplies([](const RecordedRequest&, Reply& reply) {
    // Images, plain text and other bodies pass through unchanged.
    if (reply.content_type.find("json") == std::string::npos) return;
    // With exceptions off, a malformed body comes back as discarded and is sent as it stands, so a
    // test's deliberately broken reply stays broken in the same way.
    json body = json::parse(reply.body, nullptr, false);
    if (body.is_discarded()) return;
    Poison(body);
    // dump writes the controls below U+0020 as escapes, which the program's parser turns back into
    // raw bytes. DEL, the C1 controls and the hidden characters travel as plain UTF-8. Spacing and
    // key order may differ from the reply that was set.
    reply.body = body.dump();
  });
}

namespace {

// One owner for the fakes, so that a single pointer in the returned organisation keeps them alive
// together.
struct HostileFakes {
  HostileFakes(FakeService& svc, const SampleOrganisation& org)
      : library(svc, org),
        tags(svc, org),
        files(svc, org),
        variables(svc, org),
        tovra(svc, org.api_key),
        notes(svc, org.api_key, org.app_id),
        artifacts(svc),
        run(SampleRecordedRun()),
        devices(svc, "org-1"),
        explorations(svc, org.api_key) {}
  FakeLibrary library;
  FakeTags tags;
  FakeFiles files;
  FakeVariables variables;
  FakeTovra tovra;
  FakeTovraAnnotations notes;
  RunArtifactService artifacts;
  RecordedRun run;
  FakeDevices devices;
  FakeExplorations explorations;
};

}  // namespace

HostileOrganisation ServeHostileOrganisation(FakeService& svc) {
  HostileOrganisation h;
  h.org = ServeSampleOrganisation(svc);
  // Stored below as shared_ptr<void>, which still runs the HostileFakes destructor. Copies of the
  // organisation share these fakes, and the last copy to go destroys them.
  auto fakes = std::make_shared<HostileFakes>(svc, h.org);
  fakes->library.AddModule(
      {.id = h.module_id, .name = "Sign in", .description = "Signs the sample user in"});
  fakes->library.AddScript({.id = h.script_id,
                            .name = "Seed cart",
                            .code = "print('seed')",
                            .description = "Fills the cart"});
  fakes->tags.Add({"3c000000-0000-4000-8000-000000000001", "smoke", "#22C55E", "Quick checks"});
  fakes->files.Add({.id = "3d000000-0000-4000-8000-000000000001",
                    .filename = "fixture.json",
                    .file_size = 10,
                    .description = "A fixture"});
  fakes->variables.AddGlobal(
      {"3e000000-0000-4000-8000-000000000001", "BASE_URL", "https://x.invalid", false, "Base"});
  fakes->variables.AddLaunch(
      {"3f000000-0000-4000-8000-000000000001", "API_URL", "https://y.invalid", false, "API", 0});
  fakes->tovra.SetGraph(h.org.app_id, SampleTovraGraph(h.org.app_id));
  ServeSampleTovraImages(fakes->tovra);
  // Written plain: app_name is a display key and gets the suffix in the reply, while the id stays
  // "r-1".
  svc.On("GET", "/api/v1/reports-v3/reports/by-session/{id}/context",
         Reply::Json({{"id", "r-1"}, {"app_name", "Stand-in Shop"}}));
  fakes->artifacts.Add(fakes->run);
  // Device sessions carry the text in their statuses, which the scenario
  // leaves alone elsewhere.
  fakes->devices.AddActive({{"id", "sess-0001"},
                            {"org_id", "org-1"},
                            {"platform", "ios"},
                            {"status", Hostile("running")},
                            {"source", "cli"},
                            {"workflow_run_id", "00000000-0000-4000-8000-000000000009"}});
  // Its detail, for the commands that name it (device state).
  fakes->devices.SetDetail(
      "sess-0001", Reply::Json({{"id", "sess-0001"},
                                {"org_id", "org-1"},
                                {"platform", "ios"},
                                {"status", "running"},
                                {"source", "cli"},
                                {"workflow_run_id", "00000000-0000-4000-8000-000000000009"}}));
  fakes->devices.SetHistory({{"sessions",
                              {{{"id", "abcdef0123456789"},
                                {"platform", "ios"},
                                {"status", Hostile("completed")},
                                {"created_at", "2026-01-01T10:00:00Z"},
                                {"duration_seconds", 61.4}}}},
                             {"total", 1}});
  // The tests of the sample workflow, for its sync.
  svc.On("GET", "/api/v1/workflows/get_info/{id}", [org = h.org](const RecordedRequest& r) {
    // The id echoes the request, so any workflow id gets these two tests. The handler holds its
    // own copy of the organisation and does not refer to the local one after this function
    // returns.
    return Reply::Json(
        {{"data",
          {{"id", r.Param("id")},
           {"name", "Smoke"},
           {"test_info",
            json::array(
                {{{"id", org.login_test_id}, {"name", "Login"}, {"platform", "ios"}},
                 {{"id", org.checkout_test_id}, {"name", "Checkout"}, {"platform", "ios"}}})}}}});
  });
  h.run_task_id = fakes->run.task_id;
  // Points into the fakes, so it is valid only while a copy of `served` exists.
  h.explorations = &fakes->explorations;
  h.served = fakes;
  // The statuses built with Hostile above do not get the suffix twice, since "status" is not a
  // display key.
  ServeHostileText(svc);
  return h;
}

std::string HostileTraces(std::string_view bytes, bool full_screen) {
  std::string found;
  for (const Control& c : Controls()) {
    // An empty trace must be skipped: find("") matches at position 0 and would report the carriage
    // return for every output.
    if (c.trace.empty() || (full_screen && c.full_screen_writes_it)) continue;
    // Entries are tested independently, so one leak can give several lines: a window title passed
    // through whole reports OSC 0 and, for its terminator, BEL.
    if (bytes.find(c.trace) != std::string_view::npos) found += std::string(c.what) + "\n";
  }
  return found;
}

std::string HostileControlTraces(std::string_view bytes) {
  std::string found;
  for (const Control& c : Controls()) {
    const std::string& trace = c.acting.empty() ? c.trace : c.acting;
    if (trace.empty()) continue;
    if (bytes.find(trace) != std::string_view::npos) found += std::string(c.what) + "\n";
  }
  return found;
}

}  // namespace tamso::harness
