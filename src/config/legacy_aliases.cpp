#include "config/legacy_aliases.h"

#include <optional>
#include <utility>

#include "base/json/record.h"
#include "base/uuid.h"
#include "config/authored_config.h"
#include "config/config_error.h"
#include "config/config_write.h"
#include "config/local_tests.h"
#include "config/yaml_document.h"
#include "platform/fs/fs.h"
#include "util/file_paths.h"
#include "util/filename.h"

namespace tamso::config {

namespace fs = platform::fs;
namespace paths = util::paths;

TAMSO_JSON_RECORD_FIELDS(LegacyConfigTestAliasPlan) {
  field("alias", &Self::Alias);
  field("path", &Self::Path);
  field("disposition", &Self::Disposition);
}

namespace {

base::Error writeError(std::string_view code, LegacyPath path = {}) {
  ConfigError e;
  e.Stage = kStageWrite;
  e.Code = std::string(code);
  e.Path = std::move(path);
  return e.ToError();
}

base::Error aliasError(std::string_view code, const std::string& alias) {
  return writeError(code, {"tests", alias});
}

std::string testsDirectory(const std::string& config_path) {
  return paths::Join({paths::Dir(config_path), "tests"});
}

// The destination of one alias inside the tests directory. The alias must be
// its own file name there: no separators, no "..", nothing that sanitising
// would change.
base::Result<std::string> aliasDestination(const std::string& tests_dir, const std::string& alias) {
  if (!validatePortableLegacyTestAlias(alias).ok()) {
    return aliasError("test_alias_destination_invalid", alias);
  }
  auto safe = util::SafeTestPath(tests_dir, alias);
  std::string expected = paths::Join({tests_dir, alias + ".yaml"});
  if (!safe.ok() || *safe != expected) return aliasError("test_alias_destination_invalid", alias);
  return expected;
}

base::Result<std::string> planDisposition(const std::string& destination,
                                          const LegacyTestAlias& alias) {
  auto info = fs::Lstat(destination);
  if (!info.ok()) {
    if (fs::IsNotExist(info.error())) return std::string(kAliasCreate);
    return aliasError("test_alias_destination_unreadable", alias.Alias);
  }
  if (!info->IsRegular()) return aliasError("test_alias_destination_conflict", alias.Alias);
  if (!fs::ReadFileNoFollow(destination, MaxConfigBytes + 1).ok()) {
    return aliasError("test_alias_destination_unreadable", alias.Alias);
  }
  auto existing = LoadLocalTest(destination);
  if (!existing.ok()) return aliasError("test_alias_destination_invalid", alias.Alias);
  auto id = base::CanonicalUUID(existing->Meta.RemoteID);
  if (!id || *id != alias.RemoteID) {
    return aliasError("test_alias_destination_conflict", alias.Alias);
  }
  return std::string(kAliasReuse);
}

}  // namespace

LegacyConfigAliasWriteOps LegacyConfigAliasWriteOps::Default() {
  LegacyConfigAliasWriteOps ops;
  ops.legacyConfigAliasBackupWriter = writeConfigBackup;
  ops.legacyConfigAliasPublisher = publishMigratedAliasFile;
  ops.legacyConfigAliasReplacer = ReplaceConfigAtomically;
  return ops;
}

base::Result<std::string> marshalMigratedTestAlias(const LegacyTestAlias& alias) {
  LocalTest test;
  test.Meta.RemoteID = alias.RemoteID;
  test.Test.Metadata.Name = alias.Alias;
  test.Meta.Checksum = ComputeTestChecksum(&test.Test);
  auto text = MarshalLocalTest(test);
  if (!text.ok()) return aliasError("test_alias_encode_failed", alias.Alias);
  return std::string(kLocalTestHeader) + *text;
}

base::Result<std::vector<LegacyConfigTestAliasPlan>> PlanLegacyConfigTestAliases(
    const std::string& config_path, const std::vector<LegacyTestAlias>& aliases) {
  std::vector<LegacyConfigTestAliasPlan> plans;
  if (aliases.empty()) return plans;
  const std::string tests_dir = testsDirectory(config_path);
  if (auto info = fs::Lstat(tests_dir); !info.ok()) {
    if (!fs::IsNotExist(info.error()))
      return writeError("test_alias_directory_unreadable", {"tests"});
  } else if (!info->IsDir()) {
    return writeError("test_alias_directory_conflict", {"tests"});
  }
  for (const LegacyTestAlias& alias : aliases) {
    LegacyConfigTestAliasPlan plan;
    plan.Alias = alias.Alias;
    plan.destination = TAMSO_TRY(aliasDestination(tests_dir, alias.Alias));
    plan.stub = TAMSO_TRY(marshalMigratedTestAlias(alias));
    plan.Path = ".tamso/tests/" + alias.Alias + ".yaml";
    plan.Disposition = TAMSO_TRY(planDisposition(plan.destination, alias));
    plans.push_back(std::move(plan));
  }
  return plans;
}

base::Status publishMigratedAliasFile(const std::string& destination, std::string_view content) {
  auto tmp =
      fs::TempFile::CreateSweeping(fs::TempDirFor(destination, LocalTestTempDir(destination)),
                                   fs::TempPatternFor(paths::Base(destination), "migrate"), 0644);
  if (!tmp.ok()) return tmp.error();
  if (auto mode = tmp->Chmod(0644); !mode.ok()) {
    (void)tmp->Close();
    return mode;
  }
  TAMSO_TRY(writeSyncedAliasFile(*tmp, content));
  return tmp->LinkAs(destination);
}

base::Status writeSyncedAliasFile(fs::TempFile& file, std::string_view content) {
  base::Status written = file.Write(content);
  if (written.ok()) written = file.Sync();
  if (!written.ok()) {
    (void)file.Close();
    return written;
  }
  return file.Close();
}

namespace {

struct CreatedFile {
  std::string path;
  std::string stub;
};

// Removes the files this run created, unless someone changed them since.
base::Status rollBack(const std::vector<CreatedFile>& created) {
  std::string noted;
  auto note = [&](const std::string& text) {
    if (!noted.empty()) noted += "\n";
    noted += text;
  };
  for (const CreatedFile& f : created) {
    auto bytes = fs::ReadFileNoFollow(f.path, MaxConfigBytes + 1);
    auto info = fs::Lstat(f.path);
    if (!bytes.ok() || !info.ok() || !info->IsRegular() || *bytes != f.stub) {
      note("alias rollback state changed");
      continue;
    }
    if (auto removed = fs::Remove(f.path); !removed.ok()) note(removed.error().text());
  }
  if (!noted.empty()) return base::Error(noted);
  return base::Ok();
}

}  // namespace

LegacyAliasWriteResult BackupAndReplaceConfigWithLegacyTestAliases(
    const std::string& config_path, std::string_view replacement, std::string_view expected,
    const std::vector<LegacyTestAlias>& aliases, const LegacyConfigAliasWriteOps& ops) {
  LegacyAliasWriteResult out;
  auto fail = [&](base::Error err) {
    out.status = std::move(err);
    return out;
  };
  if (auto parsed = ParseAuthoredConfig(replacement); !parsed.ok()) return fail(parsed.error());
  auto current = readConfigFileAndMetadata(config_path);
  if (!current.ok()) return fail(current.error());
  if (current->bytes != expected) return fail(writeError("config_changed_before_write"));
  auto plans = PlanLegacyConfigTestAliases(config_path, aliases);
  if (!plans.ok()) return fail(plans.error());

  auto backup = ops.legacyConfigAliasBackupWriter(config_path, expected, current->info.perm & 0777);
  if (!backup.ok()) return fail(backup.error());
  out.backup_path = *backup;

  std::vector<CreatedFile> created;
  auto rolled_back = [&](base::Error err) {
    if (!rollBack(created).ok()) return fail(writeError("test_alias_rollback_failed", {"tests"}));
    return fail(std::move(err));
  };

  if (!plans->empty()) {
    const std::string dir = paths::Dir(plans->front().destination);
    if (!fs::MkdirAll(dir, kConfigDirectoryMode).ok()) {
      return fail(writeError("test_alias_directory_create_failed", {"tests"}));
    }
    auto info = fs::Lstat(dir);
    if (!info.ok() || !info->IsDir())
      return fail(writeError("test_alias_directory_conflict", {"tests"}));
  }
  for (const LegacyConfigTestAliasPlan& plan : *plans) {
    if (plan.Disposition == kAliasReuse) continue;
    if (auto published = ops.legacyConfigAliasPublisher(plan.destination, plan.stub);
        !published.ok()) {
      return rolled_back(aliasError(fs::IsExist(published.error())
                                        ? "test_alias_destination_changed"
                                        : "test_alias_publish_failed",
                                    plan.Alias));
    }
    created.push_back({plan.destination, plan.stub});
  }
  auto again = PlanLegacyConfigTestAliases(config_path, aliases);
  if (!again.ok()) return rolled_back(again.error());
  for (const LegacyConfigTestAliasPlan& plan : *again) {
    if (plan.Disposition != kAliasReuse) {
      return rolled_back(aliasError("test_alias_destination_changed", plan.Alias));
    }
  }
  if (auto replaced = ops.legacyConfigAliasReplacer(config_path, replacement, expected);
      !replaced.ok()) {
    return rolled_back(replaced.error());
  }
  return out;
}

}  // namespace tamso::config
