// Compiling a configuration with the largest allowed number of profiles, end
// to end: loading, key validation, decoding, contracts, normalization and
// every hash.
#include <benchmark/benchmark.h>

#include <string>

#include "config/compile.h"

namespace {

using tamso::config::CompilationContext;
using tamso::config::CompileConfigBytes;
using tamso::config::MaxConfigProfiles;

// Pads the decimal form of n with zeros to the twelve digits of a UUID's last group; decimal
// digits are valid hex digits too, so 7 gives 000000000007. n must have at most twelve digits,
// because the unsigned subtraction would wrap beyond that.
std::string Hex12(size_t n) {
  std::string s = std::to_string(n);
  return std::string(12 - s.size(), '0') + s;
}

// 64 profiles with an iOS and an Android recipe each, seven collection items
// per recipe, within the 1,024-item limit.
std::string FullConfig() {
  // The profiles key has to come last here: the loop appends its entries eight spaces deep, as
  // children of whatever mapping the text ends with.
  std::string text =
      "project:\n"
      "    id: 0f8b6b1c-35e6-4d57-9f35-3b4c4ae2c2a1\n"
      "session:\n"
      "    idle_timeout_seconds: 1800\n"
      "    before_script:\n"
      "        script_path: scripts/seed.sh\n"
      "build:\n"
      "    framework: react_native\n"
      "    env:\n"
      "        NODE_ENV: production\n"
      "    secrets: [SENTRY_AUTH_TOKEN]\n"
      "    caches:\n"
      "        - key: node_modules\n"
      "          paths: [node_modules]\n"
      "    profiles:\n";
  // The count is the compiler's own limit, so the input follows it when the limit changes.
  for (size_t i = 0; i < MaxConfigProfiles; ++i) {
    const std::string n = std::to_string(i);
    // The index keeps the entries apart: profile 3 gets scheme App-3, secret APPLE_KEY_3 and app
    // ids ending in 000000000003. The iOS and Android ids of one profile share that ending and
    // differ in their leading groups. FLAVOR is quoted because a bare 3 would be a YAML integer,
    // not a string.
    text += "        profile-" + n +
            ":\n"
            "            ios:\n"
            "                app_id: 5a0d8c3e-7b7f-4e55-9c1b-" +
            Hex12(i) +
            "\n"
            "                setup_commands:\n"
            "                    - yarn install --frozen-lockfile && cd ios && pod install\n"
            "                build_commands:\n"
            "                    - run: xcodebuild -workspace App.xcworkspace -scheme App-" +
            n +
            " -configuration Release archive\n"
            "                      name: Archive\n"
            "                    - ios-signing:\n"
            "                          certificate: certs/dist.p12\n"
            "                          provisioning_profiles: [profiles/App-" +
            n +
            ".mobileprovision]\n"
            "                          export_options: {method: app-store, uploadSymbols: true}\n"
            "                output_path: ios/build/App-" +
            n +
            ".ipa\n"
            "                timeout_seconds: 3600\n"
            "                env: {SCHEME: App-" +
            n +
            "}\n"
            "                secrets: [APPLE_KEY_" +
            n +
            "]\n"
            "                caches:\n"
            "                    - {key: pods, paths: [ios/Pods]}\n"
            "            android:\n"
            "                app_id: 6b1e9d4f-8c80-4f66-8d2c-" +
            Hex12(i) +
            "\n"
            "                setup_commands: [yarn install --frozen-lockfile]\n"
            "                build_commands:\n"
            "                    - cd android && ./gradlew assembleRelease -Pflavor=" +
            n +
            "\n"
            "                    - android-signing:\n"
            "                          keystore: keystores/release.jks\n"
            "                          keystore_password: ${KEYSTORE_PASSWORD}\n"
            "                env: {FLAVOR: '" +
            n +
            "'}\n"
            "                secrets: [KEYSTORE_PASSWORD]\n"
            "                caches:\n"
            "                    - {key: gradle, paths: [android/.gradle]}\n";
  }
  // A key at column 0 closes the profiles and build mappings. The profile named here, profile-0,
  // is the first one the loop writes, so the two names must change together.
  text +=
      "pr_review:\n"
      "    review_triggers:\n"
      "        paths: [\"src/**\"]\n"
      "        labels: [ready]\n"
      "    build:\n"
      "        kind: tamso\n"
      "        profile: profile-0\n"
      "    workflow_ids: [c3d4e5f6-a7b8-4c9d-8e0f-1a2b3c4d5e6f]\n";
  return text;
}

// The text and the context are built once before the loop, so their cost stays out of the time.
void BM_CompileFullProfiles(benchmark::State& state) {
  const std::string text = FullConfig();
  const CompilationContext context{"apps/mobile", "apps/mobile"};
  for (auto _ : state) {
    auto aggregate = CompileConfigBytes(text, context);
    if (!aggregate.ok()) {
      state.SkipWithError(aggregate.error().text().c_str());
      // SkipWithError does not leave the loop body by itself; without the break, the hash below
      // would be read from a failed result.
      break;
    }
    benchmark::DoNotOptimize(aggregate->ProjectConfigurationHash);
  }
  // The rate counts input text, the whole configuration once per iteration, while config_bytes
  // reports the size of a single one.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["config_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_CompileFullProfiles)->Unit(benchmark::kMillisecond);

}  // namespace
