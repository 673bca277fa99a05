// Loading a configuration of the largest allowed size.
#include <benchmark/benchmark.h>

#include <string>

#include "config/yaml_document.h"
#include "platform/yaml/emitter.h"

namespace {

using tamso::config::MaxConfigBytes;

// A canonical configuration of profiles with recipes, just under `limit`.
std::string LargeConfig(size_t limit) {
  // The head ends with the open profiles mapping, so each profile appended below becomes an entry
  // of it. It is kept whole even when limit is smaller than the head.
  std::string head =
      "project:\n"
      "    id: 0f8b6b1c-35e6-4d57-9f35-3b4c4ae2c2a1\n"
      "build:\n"
      "    framework: react_native\n"
      "    env:\n"
      "        NODE_ENV: production\n"
      "    profiles:\n";
  std::string text = head;
  // The size check at the end of the body is the only way out. It also keeps the index far below
  // the twelve digits that the padding of app_id has room for.
  for (int i = 0;; ++i) {
    std::string n = std::to_string(i);
    // Each profile mixes YAML styles on purpose of coverage: plain, single-quoted and
    // double-quoted scalars, a literal block, and flow and block collections. The quotes carry
    // meaning: an unquoted # after a space would start a comment, and a bare 3 or true would not
    // be a string.
    std::string profile = "        profile-" + n + ":\n" +
                          "            ios:\n"
                          "                app_id: 5a0d8c3e-7b7f-4e55-9c1b-" +
                          std::string(12 - n.size(), '0') + n +
                          "\n"
                          "                setup_commands:\n"
                          "                    - npm ci\n"
                          "                    - run: bundle exec pod install --repo-update\n"
                          "                      name: \"Pods #" +
                          n +
                          "\"\n"
                          "                build_commands:\n"
                          "                    - |\n"
                          "                      xcodebuild -workspace App.xcworkspace \\\n"
                          "                          -scheme App-" +
                          n +
                          " archive\n"
                          "                timeout_seconds: 3600\n"
                          "                env: {BUILD_NUMBER: '" +
                          n +
                          "', FLAG: \"true\"}\n"
                          "            android:\n"
                          "                build_commands: ['./gradlew assembleRelease -Pflavor=" +
                          n +
                          "']\n"
                          "                caches:\n"
                          "                    - key: gradle-" +
                          n +
                          "\n"
                          "                      paths: [~/.gradle/caches, ~/.gradle/wrapper]\n";
    // Testing before appending makes the text end on a whole profile. With a limit of 10,000, a
    // text of 9,300 and a profile of 1,000 would make 10,300, so the text stays at 9,300.
    if (text.size() + profile.size() > limit) break;
    text += profile;
  }
  return text;
}

const std::string& Config() {
  // Built on the first call and shared by later ones; the benchmarks call this before their timed
  // loops.
  static const std::string text = LargeConfig(MaxConfigBytes);
  return text;
}

// The lenient loader writes the document out in block layout, which is
// longer than the flow parts of the text; half the limit keeps it under.
const std::string& HalfConfig() {
  static const std::string text = LargeConfig(MaxConfigBytes / 2);
  return text;
}

void BM_LoadYAMLDocument(benchmark::State& state) {
  const std::string& text = Config();
  for (auto _ : state) {
    auto doc = tamso::config::loadYAMLDocument(text);
    // The loop goes on to the next line after an error, which is fine as long as that line takes
    // only the result object and does not read the document in it.
    if (!doc.ok()) state.SkipWithError(doc.error().text().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
  state.counters["bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_LoadYAMLDocument)->Unit(benchmark::kMillisecond);

// Uses the shorter text, so its times do not compare directly with those of BM_LoadYAMLDocument;
// the byte rates allow for the size.
void BM_LoadLegacyMigrationYAMLDocument(benchmark::State& state) {
  const std::string& text = HalfConfig();
  for (auto _ : state) {
    auto doc = tamso::config::loadLegacyMigrationYAMLDocument(text);
    if (!doc.ok()) state.SkipWithError(doc.error().text().c_str());
    benchmark::DoNotOptimize(doc);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LoadLegacyMigrationYAMLDocument)->Unit(benchmark::kMillisecond);

// The document is loaded once, outside the timed loop, so that only the emitting is measured.
void BM_Emit(benchmark::State& state) {
  auto doc = tamso::config::loadYAMLDocument(Config());
  if (!doc.ok()) {
    state.SkipWithError(doc.error().text().c_str());
    return;
  }
  for (auto _ : state) {
    auto text = tamso::platform::yaml::Emit(doc->root);
    benchmark::DoNotOptimize(text);
  }
  // The rate is based on the size of the text that was loaded, not on what Emit writes, which may
  // differ in length.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(Config().size()));
}
BENCHMARK(BM_Emit)->Unit(benchmark::kMillisecond);

}  // namespace
