// What the build roads show and send, byte for byte: `test run --build` and
// `workflow run --build` (the build before a run), `build --local`, the cloud
// build and `build upload` from a file and from an address. Each case compares
// "exit <status>", both output streams and the requests the stand-in
// received, in their order (method, target and the credential each carried),
// with <case>.txt in tests/e2e/testdata/build_roads_golden. What changes from
// run to run (the service's address, the worktree, durations, generated
// versions) is marked. TAMSO_UPDATE_GOLDEN=1 writes the files from what the
// program did.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/fake_builds.h"
#include "support/fake_remote_builds.h"
#include "support/fake_service.h"
#include "support/fake_storage.h"
#include "support/golden_file.h"
#include "support/run_tamso.h"
#include "support/sample_org.h"
#include "support/tamso_test.h"
#include "support/temp_dirs.h"
#include "support/text_search.h"
#include "support/tree_paths.h"

namespace tamso::harness::build_roads_golden {
namespace {

constexpr char kProjectID[] = "7d444840-9dc0-11d1-b245-5ffdce74fad2";

// One android recipe that writes out/app.apk.
std::string recipeConfig(const std::string& app_id) {
  return std::string("project:\n  id: ") + kProjectID +
         "\nbuild:\n  framework: android\n  profiles:\n    beta:\n      android:\n"
         "        app_id: " +
         app_id +
         "\n        build_commands:\n          - \"mkdir -p out && printf apk-bytes > "
         "out/app.apk\"\n        output_path: out/app.apk\n";
}

class BuildRoadsGoldenTest : public TamsoTest {
 protected:
  BuildRoadsGoldenTest()
      : org_(ServeSampleOrganisation(svc_)),
        builds_(svc_),
        remote_(svc_),
        app_(builds_.AddApp("Shop", "android")),
        wt_(recipeConfig(app_), {{"main.c", "int main(void) { return 0; }\n"}}) {
    defaults_ = {.env = {{"TAMSO_API_KEY", org_.api_key}},
                 .home = home_.path(),
                 .cwd = wt_.root(),
                 .timeout = std::chrono::milliseconds(90000)};
    svc_.On(
        "POST", "/api/v1/execution/api/execute_test_id_async",
        Reply::Json({{"task_id", "7a000000-0000-4000-8000-000000000001"}, {"status", "queued"}}));
    svc_.On("POST", "/api/v1/workflow-executions",
            Reply::Json({{"task_id", "7b000000-0000-4000-8000-000000000001"}}));
    wt_.Write("app.apk", "apk-bytes");
  }

  // This run's paths, the service's address and what varies by the clock.
  std::string masked(std::string text) const {
    text = ReplaceAll(text, svc_.url(), "<service>");
    text = ReplaceAll(text, wt_.root(), "<worktree>");
    text = ReplaceAll(text, home_.path(), "<home>");
    static const std::regex kDuration(
        R"(\b\d+(\.\d+)?(ns|us|µs|ms|s|m|h)(\d+(\.\d+)?(ms|s|m))*\b)");
    static const std::regex kSeconds(R"("build_duration_seconds":\s*[0-9.]+)");
    static const std::regex kStamp(R"(\b20\d{6}[.-]?\d{4,6}\b)");
    text = std::regex_replace(text, kSeconds, "\"build_duration_seconds\": <seconds>");
    text = std::regex_replace(text, kStamp, "<stamp>");
    return std::regex_replace(text, kDuration, "<duration>");
  }

  // Every request received, in arrival order: its line and the credential
  // it carried.
  std::string requests() const {
    std::vector<RecordedRequest> all = svc_.Requests();
    std::sort(all.begin(), all.end(),
              [](const RecordedRequest& a, const RecordedRequest& b) { return a.seq < b.seq; });
    std::string out;
    for (const RecordedRequest& r : all) {
      std::string line = r.method + " " + r.path;
      const std::string auth = r.Header("Authorization");
      if (!auth.empty()) line += "  [" + auth + "]";
      out += masked(line) + "\n";
    }
    return out;
  }

  std::string captured(const RunResult& r) const {
    return "exit " + std::to_string(r.exit_code) + "\n--- standard output\n" + masked(r.out) +
           "--- standard error\n" + masked(r.err) + "--- requests\n" + requests();
  }

  void expectGolden(const std::string& name, const std::vector<std::string>& args) {
    SCOPED_TRACE(name);
    svc_.ClearLog();
    RunResult r = run(args);
    ExpectGoldenFile(SourceDir() + "/tests/e2e/testdata/build_roads_golden/" + name + ".txt",
                     captured(r), name + "\n" + r.Describe());
  }

  SampleOrganisation org_;
  FakeBuilds builds_;
  FakeRemoteBuilds remote_;
  std::string app_;
  TempDir home_{"tamso-build-roads-home-"};
  TempWorktree wt_;
};

TEST_F(BuildRoadsGoldenTest, BuildsBeforeARun) {
  expectGolden("test_run_build", {"test", "run", org_.login_test_id, "--build", "--no-wait"});
  expectGolden("test_run_build_json",
               {"test", "run", org_.login_test_id, "--build", "--no-wait", "--json"});
  expectGolden("workflow_run_build", {"workflow", "run", "Smoke", "--build", "--no-wait"});
  expectGolden("workflow_run_build_json",
               {"workflow", "run", "Smoke", "--build", "--no-wait", "--json"});
}

TEST_F(BuildRoadsGoldenTest, ProjectBuilds) {
  expectGolden("build_local", {"build", "--local", "--version", "1.0.0"});
  expectGolden("build_local_json", {"build", "--local", "--json", "--version", "1.0.1"});
  expectGolden("build_remote_detached", {"build", "--profile", "beta", "--detach"});
  expectGolden("build_remote_detached_json",
               {"build", "--profile", "beta", "--detach", "--json", "--version", "1.2.3"});
}

TEST_F(BuildRoadsGoldenTest, Uploads) {
  expectGolden("build_upload_file",
               {"build", "upload", "--file", "app.apk", "--app", app_, "--version", "1.0.0"});
  expectGolden("build_upload_file_json", {"build", "upload", "--file", "app.apk", "--app", "Shop",
                                          "--json", "--version", "1.0.1", "--preview"});
  const std::string url =
      "https://ci:s3cr3t@artifacts.example.invalid/builds/app.apk?X-Amz-Signature=abc123";
  expectGolden("build_upload_url",
               {"build", "upload", "--url", url, "--app", app_, "--version", "2.0.0"});
  expectGolden("build_upload_url_json",
               {"build", "upload", "--url", url, "--app", app_, "--header",
                "Authorization: Bearer tok", "--json", "--version", "2.0.1"});
}

}  // namespace
}  // namespace tamso::harness::build_roads_golden
