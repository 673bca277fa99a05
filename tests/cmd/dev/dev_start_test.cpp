// The start side of a dev loop: the external tunnel input, the dev-server
// port search, the idle time-out and browser rules over the start flags, the
// launch-settings rule of a reused session and the development selection.
#include "cmd/dev/dev_start.h"

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "api/client.h"
#include "base/context.h"
#include "cli/command.h"
#include "cmd/build/build_cmd.h"
#include "cmd/kit/services.h"
#include "config/config_error.h"
#include "device/start_session.h"
#include "support/captured_stderr.h"
#include "support/free_port.h"
#include "support/temp_dirs.h"
#include "ui/output.h"

namespace tamso::cmd {
namespace {

using ::testing::HasSubstr;

TEST(DevTunnelInput, Parsing) {
  struct Case {
    std::string in;
    externalTunnelInput want;
    // Picks the branch of the loop below: empty means the input must parse to want, anything else
    // is the exact error text.
    std::string error;
  } cases[] = {
      {"", {}, ""},
      {"   ", {}, ""},
      {" https://abc.ngrok.app ", {"https://abc.ngrok.app", "", false}, ""},
      {"HTTP://abc.example:8080/x", {"HTTP://abc.example:8080/x", "", false}, ""},
      {"exp+shop://expo-development-client/?url=https%3A%2F%2Fabc.ngrok.app",
       {"https://abc.ngrok.app",
        "exp+shop://expo-development-client/?url=https%3A%2F%2Fabc.ngrok.app", true},
       ""},
      {"Shop://open?url=%20HTTPS%3A%2F%2Ft.example%20&x=1",
       {"HTTPS://t.example", "Shop://open?url=%20HTTPS%3A%2F%2Ft.example%20&x=1", true},
       ""},
      {"abc.ngrok.app",
       {},
       "--tunnel must be an https:// tunnel URL or an Expo dev-client deep link"},
      {"https://", {}, "--tunnel URL must include a host"},
      {"exp+shop://open", {}, "--tunnel deep link must include a url=<https://...> parameter"},
      {"exp+shop://open?url=", {}, "--tunnel deep link must include a url=<https://...> parameter"},
      {"exp+shop://open?url=ftp%3A%2F%2Fx",
       {},
       "--tunnel deep link url parameter must be an http(s) tunnel URL"},
      {"exp+shop://open?url=https%3A%2F%2F",
       {},
       "--tunnel deep link url parameter must be an http(s) tunnel URL"},
  };
  for (const Case& c : cases) {
    auto got = parseExternalTunnelInput(c.in);
    if (c.error.empty()) {
      // ASSERT rather than EXPECT, because the next line reads the value and a failed result has
      // none.
      ASSERT_TRUE(got.ok()) << c.in << ": " << got.error().text();
      EXPECT_EQ(*got, c.want) << c.in;
    } else {
      ASSERT_FALSE(got.ok()) << c.in;
      EXPECT_EQ(got.error().text(), c.error) << c.in;
    }
  }
}

// A listener on 127.0.0.1; port 0 takes one the system picks.
class Listener {
 public:
  // Ends either with a listening socket and its real port or with fd_ at -1 and port_ at 0.
  // Nothing is thrown, so a caller checks ok() before it uses port().
  explicit Listener(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(port));
    // A port that another socket holds makes bind fail, which holdRange takes as the sign that its
    // range is broken.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd_, 1) != 0) {
      ::close(fd_);
      // Makes ok() report the failure and keeps the destructor from closing the descriptor a
      // second time.
      fd_ = -1;
      return;
    }
    // getsockname overwrites the address with the bound one, which is how a request for port 0
    // learns the number the kernel chose.
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  // The port is held just as long as the object lives. holdRange keeps its listeners behind
  // unique_ptr, so growing or returning the vector moves pointers and leaves the sockets open.
  ~Listener() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool ok() const { return fd_ >= 0; }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

// 21 consecutive ports held by this test, the first one returned.
// Holds 21 consecutive ports, the first at *first. The ranges tried lie below
// the kernel's ephemeral ports, which the tests running beside this one take
// for every connection they make.
std::vector<std::unique_ptr<Listener>> holdRange(int* first) {
  // The process id shifts the starting point, so test processes running side by side tend to begin
  // at different ranges. Process 1234 starts with a spread of 234.
  const int spread = static_cast<int>(getpid()) % 500;
  for (int attempt = 0; attempt < 200; ++attempt) {
    // Bases lie in 20000-31999, so the last port tried is at most 32019. With a spread of 234 the
    // first base is 20000 + 12402 % 12000 = 20402 and the next 20455; the step of 53 is wider than
    // the 21 ports, so one busy port seldom spoils two attempts in a row.
    const int base = 20000 + ((spread + attempt) * 53) % 12000;
    // Created anew for each attempt, so the listeners of a broken range are closed before the next
    // range is tried.
    std::vector<std::unique_ptr<Listener>> held;
    for (int p = base; p <= base + 20; ++p) {
      auto l = std::make_unique<Listener>(p);
      // Leaves held shorter than 21, which the size check below turns into another attempt.
      if (!l->ok()) break;
      held.push_back(std::move(l));
    }
    if (held.size() == 21) {
      *first = base;
      return held;
    }
  }
  // After 200 failed attempts the result is empty and *first is left as the caller set it.
  return {};
}

TEST(DevServerPort, FreeBusyAndExplicit) {
  Listener busy(0);
  ASSERT_TRUE(busy.ok());
  // busy stays open until the test ends, so its port counts as taken in all the checks below.
  EXPECT_FALSE(isPortAvailable(busy.port()));
  // 0 and 65536 are the nearest values outside the valid range 1-65535.
  for (int out_of_range : {-1, 0, 65536})
    EXPECT_FALSE(isPortAvailable(out_of_range)) << out_of_range;

  config::ProviderConfig cfg;
  cfg.Port = busy.port();
  // The port is not marked explicit, so the configured one is the request and the 8081 passed here
  // plays no part. Since it is busy, the search moves on to a higher port.
  auto moved = resolveDevServerPort(&cfg, "expo", false, 8081);
  ASSERT_TRUE(moved.ok()) << moved.error().text();
  EXPECT_EQ(moved->OriginalPort, busy.port());
  EXPECT_GT(moved->Port, busy.port());
  // Only the window of 20 ports is fixed. Which one is taken depends on what else runs on the
  // machine.
  EXPECT_LE(moved->Port, busy.port() + 20);
  EXPECT_TRUE(moved->Changed);

  // An explicit port is taken exactly or refused, with no search of its neighbours. A null config
  // is accepted.
  auto exact = resolveDevServerPort(nullptr, "expo", true, busy.port());
  ASSERT_FALSE(exact.ok());
  EXPECT_EQ(exact.error().text(),
            fmt::format("port {} is already in use. Stop the existing process or pass a different "
                        "--port",
                        busy.port()));

  const int freePort = harness::FreeLoopbackPort();
  // cfg still names the busy port, so success here shows that the explicit port wins over the
  // configured one.
  auto free = resolveDevServerPort(&cfg, "expo", true, freePort);
  ASSERT_TRUE(free.ok());
  // Requested and resolved port are the same, hence Changed is false.
  EXPECT_EQ(*free, (devServerPortResolution{freePort, freePort, false}));
}

// The search covers the requested port and the 20 after it, so all 21 have to be taken for it to
// fail. The message names the range from first + 1, as first itself is reported as the busy one.
TEST(DevServerPort, NoFreeNeighbour) {
  int first = 0;
  // held must live until the port has been resolved; letting it go earlier would free the range.
  auto held = holdRange(&first);
  ASSERT_FALSE(held.empty()) << "could not hold 21 consecutive ports";
  config::ProviderConfig cfg;
  cfg.Port = first;
  auto got = resolveDevServerPort(&cfg, "react-native", false, 0);
  ASSERT_FALSE(got.ok());
  EXPECT_EQ(got.error().text(),
            fmt::format("port {} is already in use and no free port was found in {}-{}. Stop an "
                        "existing dev server or pass --port",
                        first, first + 1, first + 20));
}

TEST(DevServerPort, DefaultsTo8081) {
  // Without a configured port and without an explicit one the request is 8081.
  auto got = resolveDevServerPort(nullptr, "expo", false, 0);
  // Whether 8081 is free depends on the machine, so both outcomes pass as long as they show that
  // 8081 was requested. On success the resolved port may be another one and is not checked.
  if (got.ok())
    EXPECT_EQ(got->OriginalPort, 8081);
  else
    EXPECT_THAT(got.error().text(), HasSubstr("port 8081 is already in use"));
}

// Each test gets a new command with the start flags registered on it. Values go in through set(),
// so the rules see both the parsed options and which flags were given.
class DevStartFlags : public ::testing::Test {
 protected:
  DevStartFlags() : cmd_(cli::CommandSpec{.use = "dev"}) { registerDevStartFlags(cmd_, flags_); }
  void set(const std::string& name, const std::string& value) {
    // The lookup result is used unchecked, so name has to be a registered flag.
    ASSERT_TRUE(cmd_.Flags().Lookup(name)->Set(value).ok()) << name;
  }
  // Declared before cmd_, so it is built first and destroyed last: the flags registered on cmd_
  // write into it.
  devStartOptions flags_;
  cli::Command cmd_;
};

// A flag given on the command comes first, then the configured seconds, then 300. The set() calls
// add up, so the order of the checks matters.
TEST_F(DevStartFlags, IdleTimeout) {
  projectDevInvocation configured;
  configured.Session.IdleTimeoutSeconds = 900;
  projectDevInvocation unset;
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, &cmd_, configured), 900);
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, &cmd_, unset), 300);
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, nullptr, configured), 900);
  projectDevInvocation zero;
  zero.Session.IdleTimeoutSeconds = 0;
  // A configured 0 counts as no value and gives the default, not an endless or immediate time-out.
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, &cmd_, zero), 300);
  set("timeout", "0");
  // A flag set to 0 still counts as given: the configured 900 is passed over and the zero then
  // turns into 300.
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, &cmd_, configured), 300);
  set("timeout", "120");
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, &cmd_, configured), 120);
  // Without a command the flag's value is only a fallback.
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, nullptr, configured), 900);
  // flags_ holds the 120 set above, which is used here because there is neither a command nor a
  // configured value.
  EXPECT_EQ(devIdleTimeoutSeconds(flags_, nullptr, unset), 120);
}

// Browser opening is on by default and follows --open.
TEST_F(DevStartFlags, OpenBrowser) {
  EXPECT_TRUE(effectiveDevOpenBrowser(flags_, cmd_, ""));
  set("open", "false");
  EXPECT_FALSE(effectiveDevOpenBrowser(flags_, cmd_, ""));
  set("open", "true");
  EXPECT_TRUE(effectiveDevOpenBrowser(flags_, cmd_, ""));
  set("no-open", "true");
  // --open is still true from the step before, so this shows that --no-open wins when both are
  // given.
  EXPECT_FALSE(effectiveDevOpenBrowser(flags_, cmd_, ""));
}

TEST_F(DevStartFlags, RepeatableFlagsKeepEachValue) {
  set("launch-arg", "-a,b");
  set("launch-arg", "-c");
  // The comma does not split a value, and the values stay in the order given.
  EXPECT_EQ(flags_.launchArguments, (std::vector<std::string>{"-a,b", "-c"}));
}

// The same caller options go through twice, first without flags and then with them, to show which
// caller values survive.
TEST_F(DevStartFlags, LaunchSettingsOfANewSession) {
  device::StartSessionOptions given;
  given.Platform = "ios";
  given.LaunchVars = {"FROM_CALLER"};
  given.LaunchArgSets = {"caller-set"};
  auto kept =
      withDevStartLaunchVars(services(base::Background()), base::Background(), flags_, given);
  ASSERT_TRUE(kept.ok()) << kept.error().text();
  EXPECT_EQ(kept->Platform, "ios");
  EXPECT_EQ(kept->LaunchVars, (std::vector<std::string>{"FROM_CALLER"}));
  // Unlike LaunchVars, the caller's argument sets do not survive a start without --launch-arg-set.
  EXPECT_TRUE(kept->LaunchArgSets.empty());
  EXPECT_FALSE(kept->DisableInheritedLaunchVars);

  set("launch-var", "B");
  set("launch-var", "A");
  set("launch-arg-set", "smoke");
  set("launch-arg", "-flag");
  set("no-inherited-launch-vars", "true");
  auto flagged =
      withDevStartLaunchVars(services(base::Background()), base::Background(), flags_, given);
  ASSERT_TRUE(flagged.ok()) << flagged.error().text();
  // The flags replace the caller's list instead of adding to it: FROM_CALLER is gone, and B stays
  // before A as typed.
  EXPECT_EQ(flagged->LaunchVars, (std::vector<std::string>{"B", "A"}));
  EXPECT_EQ(flagged->LaunchArgSets, (std::vector<std::string>{"smoke"}));
  EXPECT_EQ(flagged->LaunchArguments, (std::vector<std::string>{"-flag"}));
  EXPECT_TRUE(flagged->DisableInheritedLaunchVars);
}

// The variable belongs to the whole process, so it is removed at the end to keep it from reaching
// later tests.
TEST_F(DevStartFlags, InheritedSettingsWarning) {
  ::setenv("TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS", "6ba7b810-9dad-11d1-80b4-00c04fd430c8", 1);
  {
    harness::CapturedStderr err;
    warnInheritedLaunchSettingsIgnoredForReusedDevSession(flags_);
    EXPECT_EQ(err.text(),
              "⚠ Ignoring inherited launch configurations because tamso dev reused an existing "
              "device session. Run `tamso dev stop` and rerun to apply them.\n");
  }
  set("no-inherited-launch-vars", "true");
  {
    harness::CapturedStderr err;
    warnInheritedLaunchSettingsIgnoredForReusedDevSession(flags_);
    // The variable is still set; the flag alone silences the warning, as there is nothing
    // inherited left to ignore.
    EXPECT_EQ(err.text(), "");
  }
  ::unsetenv("TAMSO_INHERITED_LAUNCH_ENV_VAR_IDS");
}

TEST(DevApp, ChosenOnlyWhenMissing) {
  api::Client client = api::NewClientWithDevMode(api::Credential{"key"}, false);
  cli::Command cmd(cli::CommandSpec{.use = "dev"});
  // The test keeps its own pointer to the services the command sees, so it can swap the selector
  // later without setting the context again.
  auto services = std::make_shared<Services>(defaultServices());
  cmd.SetContext(withServices(base::Background(), services));
  int calls = 0;
  services->selectOrCreateBuildAppForInvocation =
      [&](cli::Command&, const api::AppsService&,
          const projectBuildInvocation& inv) -> base::Result<std::string> {
    // Counted to prove that the selector is left alone when an app is already configured.
    ++calls;
    EXPECT_EQ(inv.Profile, "dev");
    // The blanks are deliberate: the AppID checked below comes back trimmed.
    return std::string(" chosen-app ");
  };
  projectDevInvocation inv;
  inv.Profile = "dev";
  inv.AppID = "configured";
  auto same = ensureDevApp(cmd, client, inv);
  ASSERT_TRUE(same.ok());
  EXPECT_EQ(same->AppID, "configured");
  EXPECT_EQ(calls, 0);

  // An id of blanks counts as missing and leads to the selector.
  inv.AppID = "  ";
  auto chosen = ensureDevApp(cmd, client, inv);
  ASSERT_TRUE(chosen.ok());
  EXPECT_EQ(chosen->AppID, "chosen-app");
  EXPECT_EQ(calls, 1);

  services->selectOrCreateBuildAppForInvocation =
      [](cli::Command&, const api::AppsService&,
         const projectBuildInvocation&) -> base::Result<std::string> {
    return base::Error("no app");
  };
  // inv itself still has the blank id, since the chosen one went into the returned copy, so the
  // selector is asked again.
  auto failed = ensureDevApp(cmd, client, inv);
  ASSERT_FALSE(failed.ok());
  // The selector's error is passed on without a prefix.
  EXPECT_EQ(failed.error().text(), "no app");
}

TEST(DevSessionReuse, LaunchSettingsNeedAFreshSession) {
  EXPECT_TRUE(validateLaunchSettingsForSessionReuse({}, {}, {}, false).ok());
  const std::string want =
      "requested launch settings require a fresh device session; stop the existing loop "
      "(`stop_dev_loop` in MCP or `tamso dev stop` in the CLI), then retry";
  // Each entry turns on one setting by itself, so ignoring one of the four would be caught.
  for (auto st : {validateLaunchSettingsForSessionReuse({"K"}, {}, {}, false),
                  validateLaunchSettingsForSessionReuse({}, {"set"}, {}, false),
                  validateLaunchSettingsForSessionReuse({}, {}, {"-x"}, false),
                  validateLaunchSettingsForSessionReuse({}, {}, {}, true)}) {
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error().text(), want);
  }
}

// Builds the YAML of one profile, indented by four spaces to fit under the "profiles:" line that
// ends expoConfig's text. Several results can be joined with +.
std::string profile(const std::string& name, const std::vector<std::string>& platforms,
                    const std::string& app_id = "") {
  std::string out = "    " + name + ":\n";
  for (const std::string& p : platforms) {
    out += "      " + p + ":\n";
    // Without an id the key is left out altogether instead of being written with an empty value.
    if (!app_id.empty()) out += "        app_id: " + app_id + "\n";
    out += "        build_commands:\n          - \"npx expo run:" + p + "\"\n";
  }
  return out;
}

// The profiles must come last and bring their own indentation. The 900 seconds reappear in the
// session checks of the selection test.
std::string expoConfig(const std::string& profiles) {
  return "project:\n  id: 7d444840-9dc0-11d1-b245-5ffdce74fad2\nsession:\n  "
         "idle_timeout_seconds: 900\nbuild:\n  framework: expo\n  profiles:\n" +
         profiles;
}

// Stands in for the terminal prompt: records each label and the values offered, and answers from
// pick.
struct RecordingSelect {
  std::vector<std::string> labels;
  std::vector<std::vector<std::string>> offered;
  std::vector<int> pick;  // index per prompt
  // The returned function holds a pointer to this object, so the object must outlive it.
  devSelectFunc fn() {
    return [this](std::string_view label, const std::vector<devSelectOption>& options,
                  int default_index) -> base::Result<std::pair<int, std::string>> {
      EXPECT_EQ(default_index, 0);
      labels.emplace_back(label);
      std::vector<std::string> values;
      for (const auto& o : options) {
        EXPECT_EQ(o.Label, o.Value);
        values.push_back(o.Value);
      }
      offered.push_back(values);
      // The label was added above, so size() - 1 is the index of the current prompt, 0 for the
      // first. at() throws if there are more prompts than picks.
      int i = pick.at(labels.size() - 1);
      return std::make_pair(i, options.at(i).Value);
    };
  }
};

TEST(DevSelection, InferredExplicitAndPrompted) {
  harness::TempWorktree one(
      expoConfig(profile("preview", {"android"}, "6ba7b810-9dad-11d1-80b4-00c04fd430c8")));
  // One profile with one platform leaves nothing to choose, so no selector is needed and the
  // source is "inferred".
  auto inv = resolveDevInvocation(one.root(), "", "", "", false, nullptr);
  ASSERT_TRUE(inv.ok()) << inv.error().text();
  EXPECT_EQ(inv->Profile, "preview");
  EXPECT_EQ(inv->Platform, "android");
  EXPECT_EQ(inv->SelectionSource, "inferred");
  EXPECT_EQ(inv->AppID, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  EXPECT_EQ(inv->Recipe.Framework, "expo");
  EXPECT_EQ(inv->Session.IdleTimeoutSeconds, 900);
  EXPECT_FALSE(inv->Session.AuthBypass.has_value());
  EXPECT_FALSE(inv->Session.BeforeScript.has_value());
  EXPECT_FALSE(inv->OriginalConfigBytes.empty());
  EXPECT_FALSE(inv->BuildDefinitionHash.empty());

  // The profile is found despite the blanks around its name. Naming it changes the source even
  // though it is the only choice.
  auto explicit_inv = resolveDevInvocation(one.root(), "", " preview ", "", false, nullptr);
  ASSERT_TRUE(explicit_inv.ok());
  EXPECT_EQ(explicit_inv->SelectionSource, "explicit");

  // beta is written before alpha, so the "alpha, beta" in the message shows that the names are
  // sorted.
  harness::TempWorktree two(
      expoConfig(profile("beta", {"android"}) + profile("alpha", {"ios", "android"})));
  auto refused = resolveDevInvocation(two.root(), "", "", "", false, nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "multiple development choices require --profile (available: alpha, beta)");

  RecordingSelect select;
  // Takes the first profile, alpha, and then the second platform offered. alpha has two platforms,
  // which is why a second prompt follows.
  select.pick = {0, 1};
  auto prompted = resolveDevInvocation(two.root(), "", "", "", true, select.fn());
  ASSERT_TRUE(prompted.ok()) << prompted.error().text();
  EXPECT_EQ(select.labels, (std::vector<std::string>{"Select development profile:",
                                                     "Select development platform:"}));
  EXPECT_EQ(select.offered[0], (std::vector<std::string>{"alpha", "beta"}));
  EXPECT_EQ(prompted->Profile, "alpha");
  // Compared with what was offered, which leaves the order of the platforms open.
  EXPECT_EQ(prompted->Platform, select.offered[1][1]);
  EXPECT_EQ(prompted->SelectionSource, "prompted");

  auto platforms = resolveDevInvocation(two.root(), "", "alpha", "", false, nullptr);
  ASSERT_FALSE(platforms.ok());
  EXPECT_THAT(platforms.error().text(),
              HasSubstr("multiple development choices require --platform (available: "));

  // A failing selector ends the resolution, and its text comes back behind "development selection:
  // ".
  devSelectFunc failing = [](std::string_view, const std::vector<devSelectOption>&,
                             int) -> base::Result<std::pair<int, std::string>> {
    return base::Error("no terminal");
  };
  auto cancelled = resolveDevInvocation(two.root(), "", "", "", true, failing);
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().text(), "development selection: no terminal");
}

TEST(DevSelection, DevelopmentProfileIsPreferred) {
  // The two profiles differ in name alone, so the name is what makes dev-sim the choice without a
  // prompt.
  harness::TempWorktree one_dev(
      expoConfig(profile("preview", {"android"}) + profile("dev-sim", {"android"})));
  auto inv = resolveDevInvocation(one_dev.root(), "", "", "", false, nullptr);
  ASSERT_TRUE(inv.ok()) << inv.error().text();
  EXPECT_EQ(inv->Profile, "dev-sim");
  EXPECT_EQ(inv->SelectionSource, "inferred");

  // With two development profiles the preference no longer settles it, and the refusal lists all
  // the profiles, preview included.
  harness::TempWorktree two_dev(expoConfig(profile("preview", {"android"}) +
                                           profile("dev-sim", {"android"}) +
                                           profile("ios-dev", {"android"})));
  auto refused = resolveDevInvocation(two_dev.root(), "", "", "", false, nullptr);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().text(),
            "multiple development choices require --profile (available: dev-sim, ios-dev, "
            "preview)");
}

TEST(DevSelection, UnknownProfileAndMissingProject) {
  harness::TempWorktree one(expoConfig(profile("preview", {"android"})));
  auto unknown = resolveDevInvocation(one.root(), "", "nope", "", false, nullptr);
  ASSERT_FALSE(unknown.ok());
  // As gives null for an error of another type, so the code is read only after the check below.
  const auto* ce = base::As<config::ConfigError>(unknown.error());
  ASSERT_NE(ce, nullptr) << unknown.error().text();
  EXPECT_EQ(ce->Code, "unknown_or_ineligible_profile");

  // A worktree made without any config text; the failure is a ConfigError here too.
  harness::TempWorktree bare;
  auto none = resolveDevInvocation(bare.root(), "", "", "", false, nullptr);
  ASSERT_FALSE(none.ok());
  ASSERT_NE(base::As<config::ConfigError>(none.error()), nullptr);
}

TEST(DevSelection, BuildRequestCarriesTheSelection) {
  harness::TempWorktree one(
      expoConfig(profile("preview", {"android"}, "6ba7b810-9dad-11d1-80b4-00c04fd430c8")));
  auto inv = resolveDevInvocation(one.root(), "", "", "", false, nullptr);
  ASSERT_TRUE(inv.ok());
  // withAppID returns a changed copy. It needs a name of its own, because b may refer to a part of
  // it.
  projectDevInvocation with = inv->withAppID("app-2");
  EXPECT_EQ(inv->AppID, "6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  const projectBuildInvocation& b = projectBuildInvocationFromDev(with);
  EXPECT_EQ(b.ProjectRoot, inv->ProjectRoot);
  EXPECT_EQ(b.ConfigPath, inv->ConfigPath);
  EXPECT_EQ(b.OriginalConfigBytes, inv->OriginalConfigBytes);
  EXPECT_EQ(b.AppID, "app-2");
  EXPECT_EQ(b.Profile, "preview");
  EXPECT_EQ(b.SelectionSource, "inferred");
  EXPECT_EQ(b.BuildDefinitionHash, inv->BuildDefinitionHash);
  // The selection leaves this field empty; the other fields above are carried over.
  EXPECT_TRUE(b.WorktreeRoot.empty());
}

}  // namespace
}  // namespace tamso::cmd
