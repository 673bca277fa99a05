// The project's local test files: one YAML file per test in the tests
// directory, named after the test's alias, holding the definition under
// "test" and the synchronisation state under "_meta".
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json/declare.h"

namespace tamso::config {

// The first lines of every saved file.
inline constexpr char kLocalTestHeader[] = "# Tamso Test Definition\n\n";
inline constexpr char kLocalTestExtension[] = ".yaml";
inline constexpr uint32_t kLocalTestFileMode = 0644;

// One step of a test; blocks nest under "then", "else" and "body".
struct TestBlock {
  std::string ID;
  std::string Type;
  std::string StepType;
  std::string StepDescription;
  std::string Condition;
  std::vector<TestBlock> Then;
  std::vector<TestBlock> Else;
  std::vector<TestBlock> Body;
  std::string VariableName;
  std::string ModuleID;
  std::string ScriptID;
  std::string Script;
  std::string Module;
  std::string File;
  std::string FileURI;
  bool operator==(const TestBlock&) const = default;
};
// The JSON form in which blocks are exchanged with the service.
TAMSO_JSON_RECORD_DECLARE(TestBlock);

struct TestMetadata {
  std::string Name;
  std::string Platform;
  std::string Description;
  std::vector<std::string> Tags;
  bool operator==(const TestMetadata&) const = default;
};

struct TestBuildConfig {
  std::string Name;
  std::string PinnedVersion;
  std::string SystemPrompt;
  bool operator==(const TestBuildConfig&) const = default;
};

struct TestDeviceConfig {
  std::string Model;
  std::string OSVersion;
  std::string Orientation;
  bool operator==(const TestDeviceConfig&) const = default;
};

struct TestLocation {
  double Latitude = 0;
  double Longitude = 0;
  bool operator==(const TestLocation&) const = default;
};

struct TestDefinition {
  TestMetadata Metadata;
  TestBuildConfig Build;
  std::optional<TestDeviceConfig> Device;
  std::map<std::string, std::string> Variables;
  std::vector<std::string> EnvVars;
  std::optional<TestLocation> Location;
  std::vector<TestBlock> Blocks;
  // The file has an empty "variables" mapping or "env_vars" list (a push
  // then clears the service's); an absent key leaves them as they are.
  bool EmptyVariablesGiven = false;
  bool EmptyEnvVarsGiven = false;
  bool operator==(const TestDefinition&) const = default;
};

// Synchronisation state with the service.
struct TestMeta {
  std::string RemoteID;
  int64_t RemoteVersion = 0;
  int64_t LocalVersion = 0;
  std::string LastSyncedAt;
  std::string LastSyncedBy;
  // SHA-256 of the definition's YAML text, lower-case hex.
  std::string Checksum;
  // Keys of "_meta" this version does not know, in file order, each with its
  // value as YAML text: kept on every save, and part of no checksum.
  std::vector<std::pair<std::string, std::string>> Extra;
  bool operator==(const TestMeta&) const = default;
};

struct LocalTest {
  TestMeta Meta;
  TestDefinition Test;
  // Set by the reader when the file's text is not the program's own rendering
  // of the record (comments or layout added by hand), "_meta" aside; cleared
  // by a save. Not part of the record's value.
  bool TextEdited = false;
  // Set by the reader when the file's test has no list of blocks (no
  // "blocks" key, or one without a value): such a file says nothing of the
  // test's steps. Not part of the record's value.
  bool BlocksMissing = false;

  // The file holds changes that no push or pull wrote: its definition is not
  // the one the checksum was stored for, or its text is not the program's
  // rendering of it. Never when no checksum was stored.
  bool HasLocalChanges() const;
  // Anything beyond the metadata's name and platform is set.
  bool HasDefinition() const;
  bool operator==(const LocalTest& o) const { return Meta == o.Meta && Test == o.Test; }
};

// The YAML text of a definition (block layout, four-space indentation, keys
// in field order) and of a whole file record.
base::Result<std::string> MarshalTestDefinition(const TestDefinition& test);
base::Result<std::string> MarshalLocalTest(const LocalTest& test);

// SHA-256 of the definition's YAML text as 64 lower-case hex digits; empty
// for no definition or one that cannot be written.
std::string ComputeTestChecksum(const TestDefinition* test);

// The alias of a directory entry that is a test file ("<alias>.yaml", not a
// directory), else empty.
std::string testAliasFromFilename(std::string_view name, bool is_directory);

// Aliases of the test files in the directory in byte order; empty when it
// cannot be read.
std::vector<std::string> ListLocalTestAliases(const std::string& tests_dir);
// The same, without the files that are refused on loading (not a regular
// file, too large, unparseable): those are no tests to offer.
std::vector<std::string> ListLoadableLocalTestAliases(const std::string& tests_dir);

// Test files that load and carry a remote id; 0 when the directory cannot be
// read.
int CountLinkedTests(const std::string& tests_dir);

// Every test file by alias. A missing directory gives an empty map; a file
// that does not load is skipped with a warning on the human-output stream.
base::Result<std::map<std::string, LocalTest>> LoadLocalTests(const std::string& tests_dir);

// The remote id recorded for an alias; empty when there is no file.
base::Result<std::string> GetLocalTestRemoteID(const std::string& tests_dir,
                                               std::string_view alias);

// Reads a file; keys the records do not declare are ignored.
base::Result<LocalTest> LoadLocalTest(const std::string& path);
// The same for the text of a file.
base::Result<LocalTest> ParseLocalTest(std::string_view text);

// Sets the checksum and writes the file (see WriteLocalTest).
base::Status SaveLocalTest(const std::string& path, LocalTest& test);
// Writes the record as it is, its checksum included: the header and YAML with
// mode 0644, through a temporary file beside it renamed into place, so a link
// at the path is replaced, not followed, and a crash never leaves half a file.
base::Status WriteLocalTest(const std::string& path, const LocalTest& test);
// Puts text in place at path (mode 0644) the same way. The temporary file sits
// in the project's folder above the tests folder: the project's ignore rules
// keep every file below tests/, but leave that folder's own files out.
base::Status ReplaceLocalTestFile(const std::string& path, std::string_view text);
// The folder of the temporary files of writes of the test file at path.
std::string LocalTestTempDir(std::string_view path);

// The file's text with the record's metadata name and sync state (versions,
// sync time, checksum) written in place of its own, everything else (comments,
// layout) kept; nothing when the text holds other differences or cannot take
// them in place.
std::optional<std::string> EditLocalTestText(std::string_view text, const LocalTest& record);

// Records the remote id in the file (starting from an empty record when there
// is none) and saves it.
struct LinkLocalTestResult {
  // The file kept a test definition.
  bool preserved = false;
  base::Status status;
};
LinkLocalTestResult LinkLocalTestToRemote(const std::string& path, std::string_view remote_id);

}  // namespace tamso::config
