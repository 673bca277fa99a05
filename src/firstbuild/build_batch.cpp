/*
 * Turns platform keys into uploaded builds. The batch starts one thread per configured key, and a
 * counting gate limits how many of them work at a time; each follows the single-key path of build
 * command, artifact lookup, packaging into a zip where needed, and upload. Failures travel inside
 * the result records, so one key's failed build does not stop the others. The threads print to one
 * sink, taking a shared mutex around their messages but not around the slow work. The collector
 * runs on the calling thread, and its Paths map has the shape the batch takes as artifacts.
 */
#include "firstbuild/build_batch.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <thread>

#include "api/apps_service.h"
#include "api/upload_build.h"
#include "base/gotext.h"
#include "base/shown_command.h"
#include "base/text.h"
#include "base/trimmed.h"
#include "build/archive_repacking.h"
#include "build/artifact.h"
#include "build/metadata.h"
#include "build/runner.h"
#include "progress/sink.h"
#include "projectinit/draft.h"

namespace tamso::firstbuild {

namespace {

namespace text = base::text;
namespace stdfs = std::filesystem;

std::string batchBaseName(const std::string& path) {
  return stdfs::path(path).filename().string();
}

// Removes a file made for one upload when the key's work ends.
class batchTempFile {
 public:
  // Starts without a path, and the destructor then removes nothing, so an artifact that needed no
  // conversion stays in place.
  batchTempFile() = default;
  batchTempFile(const batchTempFile&) = delete;
  batchTempFile& operator=(const batchTempFile&) = delete;
  ~batchTempFile() {
    if (!path_.empty()) {
      // The error_code form keeps a failed removal from throwing out of the destructor; the error
      // is dropped.
      std::error_code ec;
      stdfs::remove(path_, ec);
    }
  }
  void set(std::string path) { path_ = std::move(path); }

 private:
  std::string path_;
};

// At most `limit` holders at once.
class batchSlots {
 public:
  // A limit of 0 would block every acquire() for good; batchParallelLimit never returns 0.
  explicit batchSlots(unsigned limit) : free_(limit) {}
  void acquire() {
    std::unique_lock<std::mutex> lock(mu_);
    // The predicate is tested again after each wake-up, so a spurious one, or a slot already taken
    // by another thread, puts the waiter back to sleep.
    cv_.wait(lock, [this] { return free_ > 0; });
    --free_;
  }
  void release() {
    {
      std::lock_guard<std::mutex> lock(mu_);
      ++free_;
    }
    // One slot was freed, so one waiter is enough; mu_ is already released, so the woken thread
    // need not wait for this one.
    cv_.notify_one();
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  unsigned free_;
};

// Fills only Platform, Err and RetryLater; both the batch and the collector use it for a key
// without a recipe.
wizardBuildResult batchNotConfigured(const std::string& key) {
  wizardBuildResult r;
  r.Platform = key;
  r.Err = base::Error("platform " + key + " is not configured");
  r.RetryLater = base::ShownCommand::Of("tamso", "build", "--platform", key).Shown();
  return r;
}

// The path stays a placeholder because this serves keys for which no usable artifact was found.
std::string batchUploadRetry(const std::string& key) {
  return base::ShownCommand::Of("tamso", "build", "upload", "--file")
      .Placeholder("<artifact-path>")
      .Arg("--platform")
      .Arg(key)
      .Shown();
}

}  // namespace

// Rounds to the nearest second where a plain duration_cast would cut off: 82.6 s becomes 83 s and
// prints as "1m23s". Exact halves go to the even second, so 2.5 s gives 2 s.
std::string roundedBuildDuration(base::Duration d) {
  auto secs = std::chrono::round<std::chrono::seconds>(d);
  return base::FormatDuration(std::chrono::duration_cast<base::Duration>(secs));
}

unsigned batchParallelLimit(const buildBatchOptions& options) {
  if (options.maxParallel > 0) return options.maxParallel;
  // The library may answer 0 when it cannot tell the number of cores; one build at a time is then
  // the fallback.
  unsigned cores = std::thread::hardware_concurrency();
  return cores > 0 ? cores : 1;
}

// A step that fails stores Err and returns at once, so Version and VersionID are filled only after
// a successful upload.
wizardBuildResult runWizardBuildForPlatform(
    const base::Context& ctx, const api::AppsService& apps, const std::string& workDir,
    const std::string& key, projectinit::initBuildRecipeDraft recipe, bool skipBuild,
    const std::string& artifactPath, std::mutex& outLock, progress::Sink& out,
    const build::expoDevClientBuildMetadata* expoDevClient) {
  wizardBuildResult result;
  result.Platform = key;
  result.AppID = text::Trimmed(recipe.AppID);
  // Set before the first check so that every early return carries it. A successful result has it
  // too, so Err is what tells failure apart.
  result.RetryLater = base::ShownCommand::Of("tamso", "build", "--platform", key).Shown();
  if (result.AppID.empty()) {
    result.Err = base::Error("no app linked for " + key);
    return result;
  }

  // Read even when the build is skipped, because the upload metadata records it; the duration then
  // stays 0.
  const std::string command = recipe.primaryBuildCommand();
  base::Duration duration{0};
  if (!skipBuild) {
    if (command.empty()) {
      result.Err = base::Error("no build command configured for " + key);
      return result;
    }
    {
      std::lock_guard<std::mutex> lock(outLock);
      out.Info("[" + key + "] Building with: " + command);
    }
    build::Runner runner(workDir);
    // Piped, in a process group of its own even on a terminal, so that an
    // interruption ends the command with everything it started.
    runner.Interactive = false;
    runner.FilterOutput = false;
    auto started = std::chrono::steady_clock::now();
    auto st = runner.RunContext(
        ctx, command, build::RunOptions{}, [&outLock, &out, &key](std::string_view line) {
          // Locked per line: output of parallel builds may interleave, but whole lines stay intact
          // and the key prefix tells them apart.
          std::lock_guard<std::mutex> lock(outLock);
          out.Nested(progress::Tone::kDetail, "[" + key + "] " + std::string(line));
        });
    auto took = std::chrono::steady_clock::now() - started;
    if (!st.ok()) {
      result.Err = st.error();
      return result;
    }
    duration = std::chrono::duration_cast<base::Duration>(took);
    std::lock_guard<std::mutex> lock(outLock);
    out.Success("[" + key + "] Build completed in " +
                roundedBuildDuration(std::chrono::duration_cast<base::Duration>(took)));
  }

  // A path passed in wins over the recipe's OutputPath and is not resolved again here; a blank one
  // counts as none.
  std::string artifact(text::TrimSpace(artifactPath));
  if (artifact.empty()) {
    auto resolved = build::ResolveArtifactPath(workDir, recipe.OutputPath);
    if (!resolved.ok()) {
      result.Err = base::Error::Wrap("artifact not found for " + key, resolved.error());
      return result;
    }
    artifact = *resolved;
  }

  // Declared outside the branches because the upload still reads the file; it is removed when the
  // function returns. An artifact that is neither a .tar.gz nor an .app bundle is uploaded as it
  // is.
  batchTempFile produced;
  if (build::IsTarGz(artifact)) {
    {
      std::lock_guard<std::mutex> lock(outLock);
      out.Info("[" + key + "] Extracting .app from archive...");
    }
    auto zip = build::ExtractAppFromTarGz(artifact);
    if (!zip.ok()) {
      result.Err = base::Error::Wrap("failed to extract .app from archive", zip.error());
      return result;
    }
    produced.set(*zip);
    artifact = *zip;
    std::lock_guard<std::mutex> lock(outLock);
    out.Success("[" + key + "] Converted to: " + batchBaseName(artifact));
  } else if (build::IsAppBundle(artifact)) {
    {
      std::lock_guard<std::mutex> lock(outLock);
      out.Info("[" + key + "] Zipping .app bundle...");
    }
    auto zip = build::ZipAppBundle(artifact);
    if (!zip.ok()) {
      result.Err = base::Error::Wrap("failed to zip .app bundle", zip.error());
      return result;
    }
    produced.set(*zip);
    artifact = *zip;
    std::lock_guard<std::mutex> lock(outLock);
    out.Success("[" + key + "] Created: " + batchBaseName(artifact));
  }
  // The conversions above take no context, so a cancellation during them is noticed here, before
  // the upload starts.
  if (ctx.Done()) {
    result.Err = ctx.Err();
    return result;
  }

  api::UploadBuildRequest req;
  req.AppID = result.AppID;
  req.Version = build::GenerateVersionString();
  req.Metadata = build::CollectMetadataWithContext(ctx, workDir, command, key, duration);
  if (expoDevClient) {
    if (base::Status attached = expoDevClient->attachTo(&req.Metadata); !attached.ok()) {
      result.Err = base::Error::Wrap("attach build artifact metadata", attached.error());
      return result;
    }
  }
  req.FilePath = artifact;
  req.SetAsCurrent = true;
  req.Warn = [&outLock, &out](std::string_view line) { warnOfUpload(out, &outLock, line); };
  {
    // The lock covers only these two messages; held across the upload, it would stall the output
    // of the other keys.
    std::lock_guard<std::mutex> lock(outLock);
    out.Info("[" + key + "] Uploading: " + batchBaseName(artifact));
    out.Info("[" + key + "] Build Version: " + req.Version);
  }
  auto uploaded = apps.UploadBuild(ctx, req);
  if (!uploaded.ok()) {
    result.Err = base::Error::Wrap("upload failed", uploaded.error());
    return result;
  }
  result.Version = uploaded->Version;
  result.VersionID = uploaded->VersionID;
  return result;
}

// A key listed twice gets two tasks and two results, as nothing here removes duplicates.
std::vector<wizardBuildResult> runWizardBuildBatch(
    const base::Context& ctx, const api::AppsService& apps, const streamRecipes& recipes,
    const std::string& workDir, const std::vector<std::string>& keys, bool skipBuild,
    const std::map<std::string, std::string>* artifacts, progress::Sink& out,
    const buildBatchOptions& options) {
  // Sized before any thread starts and not resized afterwards, so tasks can write their own
  // elements without a lock, and the order of keys holds whichever build finishes first.
  std::vector<wizardBuildResult> results(keys.size());
  if (keys.empty()) return {};
  std::mutex outLock;
  // Limits work, not threads: with six configured keys and a limit of 4, six threads start and two
  // wait in acquire().
  batchSlots slots(batchParallelLimit(options));
  std::vector<std::thread> tasks;
  for (size_t i = 0; i < keys.size(); ++i) {
    const std::string& key = keys[i];
    auto it = recipes.find(key);
    if (it == recipes.end()) {
      results[i] = batchNotConfigured(key);
      continue;
    }
    std::string given;
    if (artifacts) {
      // A key absent from the map leaves this empty, and the single-key path falls back to the
      // recipe's OutputPath.
      if (auto a = artifacts->find(key); a != artifacts->end()) given = text::Trimmed(a->second);
    }
    // Each task owns its slot of the results, a copy of its recipe and its
    // runner; the output lock is the only shared mutable state.
    tasks.emplace_back([&, i, key, recipe = it->second, given]() {
      slots.acquire();
      results[i] =
          runWizardBuildForPlatform(ctx, apps, workDir, key, recipe, skipBuild, given, outLock, out,
                                    options.expoDevClient ? &*options.expoDevClient : nullptr);
      slots.release();
    });
  }
  // The tasks refer to locals of this function, so all must end before it returns; destroying a
  // joinable std::thread would also terminate the program.
  for (auto& t : tasks)
    t.join();
  return results;
}

// Works through the keys one at a time, since it may have to ask the user. Each pass files its key
// under either Paths or Missing.
collectedArtifacts collectWizardUploadArtifacts(const std::string& workDir,
                                                const streamRecipes& recipes,
                                                const std::vector<std::string>& keys,
                                                progress::Sink& out, const wizardPrompts& prompts) {
  collectedArtifacts collected;
  for (const auto& key : keys) {
    auto it = recipes.find(key);
    if (it == recipes.end()) {
      collected.Missing.push_back(batchNotConfigured(key));
      continue;
    }
    if (auto path = build::ResolveArtifactPath(workDir, it->second.OutputPath); path.ok()) {
      collected.Paths[key] = *path;
      continue;
    }
    out.Warning("Artifact not found for " + key + " at " + it->second.OutputPath);
    // Pressing Enter, a failed prompt and an unset prompt function all leave this empty, which
    // skips the key.
    std::string answer;
    if (prompts.prompt) {
      auto a = prompts.prompt("Enter path to " + key + " artifact (or press Enter to skip):");
      if (a.ok()) answer = text::Trimmed(*a);
    }
    wizardBuildResult missing;
    missing.Platform = key;
    missing.RetryLater = batchUploadRetry(key);
    if (answer.empty()) {
      missing.Err = base::Error("artifact path not provided");
      collected.Missing.push_back(std::move(missing));
      continue;
    }
    // A typed path is resolved like the configured one and gets a single try: if it matches
    // nothing, the key goes to Missing.
    auto resolved = build::ResolveArtifactPath(workDir, answer);
    if (!resolved.ok()) {
      out.Warning("Artifact not found: " + answer);
      missing.Err = base::Error("artifact not found: " + answer);
      collected.Missing.push_back(std::move(missing));
      continue;
    }
    collected.Paths[key] = *resolved;
  }
  return collected;
}

}  // namespace tamso::firstbuild
