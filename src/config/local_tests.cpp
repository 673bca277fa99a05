/*
 * Reads and writes local test files, YAML with sync state under "_meta" and the definition under
 * "test", and lists the directory that holds them. Records go out through MetaNode and
 * DefinitionNode and come back through LocalTestDecoder. The emitted definition is also what is
 * hashed and what a file's text is compared with, so changing key order or omission rules alters
 * checksums and makes existing files look edited. Directory functions that need a file's contents
 * go through LoadLocalTest, whose error texts and causes they rely on.
 */
#include "config/local_tests.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "base/encoding.h"
#include "base/gotext.h"
#include "base/json/record.h"
#include "base/text.h"
#include "config/yaml_document.h"
#include "platform/fs/fs.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"
#include "platform/yaml/record_reader.h"
#include "platform/yaml/resolve.h"
#include "ui/output.h"
#include "ui/terminal_text.h"
#include "util/filename.h"

namespace tamso::config {

namespace fs = platform::fs;
namespace yaml = platform::yaml;
using yaml::Node;

// ---------------------------------------------------------------------------
// Writing

namespace {

// Go's strconv.FormatFloat(v, 'g', -1, 64), with YAML's names for the
// special values.
std::string FormatFloat(double v) {
  if (std::isnan(v)) return ".nan";
  if (std::isinf(v)) return v > 0 ? ".inf" : "-.inf";
  return base::FormatFloat(v, base::FloatForm::kStrconvG);
}

// Empty values are left out unless always is set, so an empty text and an absent key give the same
// output and the same checksum.
void AddText(Node& map, const char* key, const std::string& value, bool always = false) {
  if (always || !value.empty()) map.Add(key, Node::Text(value));
}

Node TextList(const std::vector<std::string>& items) {
  Node seq = Node::Sequence();
  for (const auto& s : items)
    seq.children.push_back(Node::Text(s));
  return seq;
}

// Declared ahead because blocks nest: BlockNode calls AddBlocks for its three child lists, and
// AddBlocks calls BlockNode for each child.
Node BlockNode(const TestBlock& b);

void AddBlocks(Node& map, const char* key, const std::vector<TestBlock>& blocks) {
  if (blocks.empty()) return;
  Node seq = Node::Sequence();
  for (const auto& child : blocks)
    seq.children.push_back(BlockNode(child));
  map.Add(key, std::move(seq));
}

Node BlockNode(const TestBlock& b) {
  Node m = Node::Mapping();
  AddText(m, "id", b.ID);
  // The type is written even when empty, so every block has at least this key and never comes out
  // as an empty mapping.
  AddText(m, "type", b.Type, true);
  AddText(m, "step_type", b.StepType);
  AddText(m, "step_description", b.StepDescription);
  AddText(m, "condition", b.Condition);
  AddBlocks(m, "then", b.Then);
  AddBlocks(m, "else", b.Else);
  AddBlocks(m, "body", b.Body);
  AddText(m, "variable_name", b.VariableName);
  AddText(m, "module_id", b.ModuleID);
  AddText(m, "script_id", b.ScriptID);
  AddText(m, "script", b.Script);
  AddText(m, "module", b.Module);
  AddText(m, "file", b.File);
  AddText(m, "file_uri", b.FileURI);
  return m;
}

// DefinitionNode and HasDefinition share this test, so a build part counts as content exactly when
// it would be written.
bool AnyBuildField(const TestBuildConfig& b) {
  return !b.Name.empty() || !b.PinnedVersion.empty() || !b.SystemPrompt.empty();
}

// The one rendering of a definition, used for files, checksums and the edit check. The metadata
// name and the block list are always written, other parts only when they hold something; a device
// that is present but blank still gives its key.
Node DefinitionNode(const TestDefinition& t) {
  Node m = Node::Mapping();
  Node meta = Node::Mapping();
  AddText(meta, "name", t.Metadata.Name, true);
  AddText(meta, "platform", t.Metadata.Platform);
  AddText(meta, "description", t.Metadata.Description);
  if (!t.Metadata.Tags.empty()) meta.Add("tags", TextList(t.Metadata.Tags));
  m.Add("metadata", std::move(meta));
  if (AnyBuildField(t.Build)) {
    Node build = Node::Mapping();
    AddText(build, "name", t.Build.Name, true);
    AddText(build, "pinned_version", t.Build.PinnedVersion);
    AddText(build, "system_prompt", t.Build.SystemPrompt);
    m.Add("build", std::move(build));
  }
  if (t.Device) {
    Node device = Node::Mapping();
    AddText(device, "model", t.Device->Model);
    AddText(device, "os_version", t.Device->OSVersion);
    AddText(device, "orientation", t.Device->Orientation);
    m.Add("device", std::move(device));
  }
  if (!t.Variables.empty()) {
    Node vars = Node::Mapping();
    // The variables are a std::map, so they come out sorted by name, and reordering them in a file
    // does not change the checksum.
    for (const auto& [k, v] : t.Variables)
      vars.Add(k, Node::Text(v));
    m.Add("variables", std::move(vars));
  }
  if (!t.EnvVars.empty()) m.Add("env_vars", TextList(t.EnvVars));
  if (t.Location) {
    Node loc = Node::Mapping();
    loc.Add("latitude", Node::Float(FormatFloat(t.Location->Latitude)));
    loc.Add("longitude", Node::Float(FormatFloat(t.Location->Longitude)));
    m.Add("location", std::move(loc));
  }
  Node blocks = Node::Sequence();
  for (const auto& b : t.Blocks)
    blocks.children.push_back(BlockNode(b));
  m.Add("blocks", std::move(blocks));
  return m;
}

// Both version numbers are written even when 0. None of this part enters the checksum, so updating
// sync state does not count as a change to the test.
Node MetaNode(const TestMeta& meta) {
  Node m = Node::Mapping();
  AddText(m, "remote_id", meta.RemoteID);
  m.Add("remote_version", Node::Int(meta.RemoteVersion));
  m.Add("local_version", Node::Int(meta.LocalVersion));
  AddText(m, "last_synced_at", meta.LastSyncedAt);
  AddText(m, "last_synced_by", meta.LastSyncedBy);
  AddText(m, "checksum", meta.Checksum);
  // Keys the decoder did not know were kept as YAML text. They are parsed again here and follow
  // the known keys; a text that does not parse is left out.
  for (const auto& [key, text] : meta.Extra) {
    yaml::Reader reader(text);
    auto value = reader.Next();
    if (value.ok() && *value) m.Add(key, std::move(**value));
  }
  return m;
}

// The text from line `line` (1-based) on, up to the start of line `until`
// (0: the end).
std::string_view linesOf(std::string_view text, int line, int until) {
  auto offsetOf = [&](int wanted) -> size_t {
    size_t at = 0;
    for (int l = 1; l < wanted; ++l) {
      size_t nl = text.find('\n', at);
      if (nl == std::string_view::npos) return text.size();
      at = nl + 1;
    }
    return at;
  };
  size_t begin = offsetOf(line);
  size_t end = until > 0 ? offsetOf(until) : text.size();
  return text.substr(begin, end > begin ? end - begin : 0);
}

}  // namespace

base::Result<std::string> MarshalTestDefinition(const TestDefinition& test) {
  return yaml::Emit(DefinitionNode(test));
}

base::Result<std::string> MarshalLocalTest(const LocalTest& test) {
  Node root = Node::Mapping();
  root.Add("_meta", MetaNode(test.Meta));
  root.Add("test", DefinitionNode(test.Test));
  return yaml::Emit(root);
}

// Hashes the emitted definition alone, without "_meta" or the file header. A null test and a
// failed rendering both give empty text.
std::string ComputeTestChecksum(const TestDefinition* test) {
  if (!test) return "";
  auto text = MarshalTestDefinition(*test);
  if (!text.ok()) return "";
  return base::Sha256Hex(*text);
}

bool LocalTest::HasLocalChanges() const {
  // Without a stored checksum there is nothing to compare with, so the test counts as unchanged
  // whatever it contains.
  if (Meta.Checksum.empty()) return false;
  // TextEdited catches what the checksum cannot see, such as an added comment or an unknown key in
  // the test part, because decoding drops those before the hash is taken.
  return TextEdited || ComputeTestChecksum(&Test) != Meta.Checksum;
}

// The name and platform are left out on purpose of this test: a file that holds nothing else has
// no definition, and LinkLocalTestToRemote then reports nothing as preserved.
bool LocalTest::HasDefinition() const {
  return !Test.Blocks.empty() || !Test.EnvVars.empty() || !Test.Variables.empty() ||
         !Test.Metadata.Description.empty() || !Test.Metadata.Tags.empty() ||
         AnyBuildField(Test.Build) || Test.Device.has_value() || Test.Location.has_value();
}

// ---------------------------------------------------------------------------
// Reading: YAML into the records without strict field matching, with the
// usual decoding of scalars (any scalar into text, null into the zero value,
// integers and floats into numbers) and aliases and merge keys resolved.

namespace {

// Each field reader resolves aliases first and treats null as the zero value. Unknown keys are
// skipped without an error, except under "_meta", where they are kept; a key skipped elsewhere is
// lost when the record is written again.
class LocalTestDecoder : public yaml::RecordReader {
 public:
  explicit LocalTestDecoder(const Node& root) : RecordReader(root) {}

  base::Status Decode(const Node& root, LocalTest& out) {
    // Starts as true so that a file without a "test" or "blocks" key is reported as missing its
    // blocks; only a blocks value that is not null clears it.
    out.BlocksMissing = true;
    return Mapping(root, "config.LocalTest", [&](std::string_view key, const Node& v) {
      if (key == "_meta") return Meta(v, out.Meta);
      if (key == "test") return Definition(v, out.Test, out.BlocksMissing);
      return base::Ok();
    });
  }

 private:
  base::Status Int(const Node& in, int64_t& out) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (n->IsNull()) {
      out = 0;
      return base::Ok();
    }
    if (n->IsScalarTagged(yaml::kIntTag)) {
      if (auto v = yaml::ParseInt64Text(n->value)) {
        out = *v;
        return base::Ok();
      }
    } else if (n->IsScalarTagged(yaml::kFloatTag)) {
      double d = yaml::ParseFloatText(n->value).value_or(0);
      // The cast drops the fraction, so 2.9 gives 2. The upper bound is exclusive because
      // 9223372036854775808.0 is one more than the largest int64_t, and casting a value outside
      // the range is undefined behaviour; infinities and NaN are refused for the same reason.
      if (std::isfinite(d) && d >= -9223372036854775808.0 && d < 9223372036854775808.0) {
        out = static_cast<int64_t>(d);
        return base::Ok();
      }
    }
    return TypeError(*n, "int");
  }

  base::Status Float(const Node& in, double& out) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (n->IsNull()) {
      out = 0;
      return base::Ok();
    }
    // Whole numbers are accepted for coordinates, so "latitude: 12" reads as 12.0.
    if (n->IsScalarTagged(yaml::kIntTag)) {
      if (auto v = yaml::ParseInt64Text(n->value)) {
        out = static_cast<double>(*v);
        return base::Ok();
      }
    } else if (n->IsScalarTagged(yaml::kFloatTag)) {
      out = yaml::ParseFloatText(n->value).value_or(0);
      return base::Ok();
    }
    return TypeError(*n, "float64");
  }

  // A node that cannot be resolved counts as null here, because the error has no way out of a
  // bool. The callers also run the real reader on the same node and return its status.
  bool isNullNode(const Node& in) {
    auto n = Resolve(in);
    return !n.ok() || (*n)->IsNull();
  }

  base::Status TextMap(const Node& in, std::map<std::string, std::string>& out) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (n->IsNull()) {
      out.clear();
      return base::Ok();
    }
    return Mapping(*n, "map[string]string", [&](std::string_view key, const Node& v) {
      return Text(v, out[std::string(key)]);
    });
  }

  base::Status Blocks(const Node& in, std::vector<TestBlock>& out) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (n->IsNull()) {
      out.clear();
      return base::Ok();
    }
    if (!n->IsSequence()) return TypeError(*n, "[]config.TestBlock");
    TAMSO_TRY(Enter());
    // The list gets its full size before any block is read, so the references handed to Block stay
    // valid while nested lists are filled.
    out.assign(n->children.size(), TestBlock{});
    for (size_t i = 0; i < n->children.size(); ++i)
      TAMSO_TRY(Element(i, [&] { return Block(n->children[i], out[i]); }));
    Leave();
    return base::Ok();
  }

  // Reads the keys that BlockNode writes. A field added to one and not the other is lost on a
  // save, or makes the program's own files look edited.
  base::Status Block(const Node& in, TestBlock& b) {
    return Mapping(in, "config.TestBlock", [&](std::string_view key, const Node& v) {
      if (key == "id") return Text(v, b.ID);
      if (key == "type") return Text(v, b.Type);
      if (key == "step_type") return Text(v, b.StepType);
      if (key == "step_description") return Text(v, b.StepDescription);
      if (key == "condition") return Text(v, b.Condition);
      if (key == "then") return Blocks(v, b.Then);
      if (key == "else") return Blocks(v, b.Else);
      if (key == "body") return Blocks(v, b.Body);
      if (key == "variable_name") return Text(v, b.VariableName);
      if (key == "module_id") return Text(v, b.ModuleID);
      if (key == "script_id") return Text(v, b.ScriptID);
      if (key == "script") return Text(v, b.Script);
      if (key == "module") return Text(v, b.Module);
      if (key == "file") return Text(v, b.File);
      if (key == "file_uri") return Text(v, b.FileURI);
      return base::Ok();
    });
  }

  base::Status Meta(const Node& in, TestMeta& m) {
    return Mapping(in, "config.TestMeta", [&](std::string_view key, const Node& v) {
      if (key == "remote_id") return Text(v, m.RemoteID);
      if (key == "remote_version") return Int(v, m.RemoteVersion);
      if (key == "local_version") return Int(v, m.LocalVersion);
      if (key == "last_synced_at") return Text(v, m.LastSyncedAt);
      if (key == "last_synced_by") return Text(v, m.LastSyncedBy);
      if (key == "checksum") return Text(v, m.Checksum);
      // Another version's key: kept as it is.
      if (auto text = yaml::Emit(v); text.ok()) m.Extra.emplace_back(std::string(key), *text);
      return base::Ok();
    });
  }

  // A pointer field: null leaves it absent, anything else makes it present.
  template <class T, class Fn>
  base::Status Optional(const Node& in, std::optional<T>& out, Fn&& fill) {
    const Node* n = TAMSO_TRY(Resolve(in));
    if (n->IsNull()) {
      out.reset();
      return base::Ok();
    }
    // An object that already exists is filled further instead of being replaced, so fields not
    // named in this mapping keep their values.
    if (!out) out.emplace();
    return fill(*n, *out);
  }

  base::Status Definition(const Node& in, TestDefinition& t, bool& blocks_missing) {
    return Mapping(in, "config.TestDefinition", [&](std::string_view key, const Node& v) {
      if (key == "metadata") {
        return Mapping(v, "config.TestMetadata", [&](std::string_view k, const Node& x) {
          if (k == "name") return Text(x, t.Metadata.Name);
          if (k == "platform") return Text(x, t.Metadata.Platform);
          if (k == "description") return Text(x, t.Metadata.Description);
          if (k == "tags") return TextList(x, t.Metadata.Tags);
          return base::Ok();
        });
      }
      if (key == "build") {
        return Mapping(v, "config.TestBuildConfig", [&](std::string_view k, const Node& x) {
          if (k == "name") return Text(x, t.Build.Name);
          if (k == "pinned_version") return Text(x, t.Build.PinnedVersion);
          if (k == "system_prompt") return Text(x, t.Build.SystemPrompt);
          return base::Ok();
        });
      }
      if (key == "device") {
        return Optional(v, t.Device, [&](const Node& n, TestDeviceConfig& d) {
          return Mapping(n, "config.TestDeviceConfig", [&](std::string_view k, const Node& x) {
            if (k == "model") return Text(x, d.Model);
            if (k == "os_version") return Text(x, d.OSVersion);
            if (k == "orientation") return Text(x, d.Orientation);
            return base::Ok();
          });
        });
      }
      if (key == "variables") {
        base::Status read = TextMap(v, t.Variables);
        // Tells "variables: {}" from a bare "variables:". Both leave the map empty and neither is
        // written back, so the record needs this flag to remember that an empty mapping was given.
        t.EmptyVariablesGiven = read.ok() && t.Variables.empty() && !isNullNode(v);
        return read;
      }
      if (key == "env_vars") {
        base::Status read = TextList(v, t.EnvVars);
        // The same distinction for lists: "env_vars: []" sets the flag, a null value does not.
        t.EmptyEnvVarsGiven = read.ok() && t.EnvVars.empty() && !isNullNode(v);
        return read;
      }
      if (key == "location") {
        return Optional(v, t.Location, [&](const Node& n, TestLocation& l) {
          return Mapping(n, "config.TestLocation", [&](std::string_view k, const Node& x) {
            if (k == "latitude") return Float(x, l.Latitude);
            if (k == "longitude") return Float(x, l.Longitude);
            return base::Ok();
          });
        });
      }
      if (key == "blocks") {
        // "blocks: []" is an explicit empty list and clears the flag, while a bare "blocks:"
        // leaves the blocks missing.
        blocks_missing = isNullNode(v);
        return Blocks(v, t.Blocks);
      }
      return base::Ok();
    });
  }
};

}  // namespace

namespace {

// Whether the text is the program's rendering of the record, the layout of
// "_meta" aside: its own rendering, or a file of the two root keys whose
// "test" part, from its line to the next root key's, is the rendering of
// the definition.
bool isProgramRendering(std::string_view text, const Node& root, const LocalTest& test) {
  auto rendered = MarshalLocalTest(test);
  // The quick case is a file exactly as WriteLocalTest produces it. The rest handles a "_meta"
  // part laid out differently, which must not count as an edit of the test.
  if (rendered.ok() && text == kLocalTestHeader + *rendered) return true;
  if (!root.IsMapping() || root.MappingSize() != 2 || !text.starts_with(kLocalTestHeader)) {
    return false;
  }
  const Node* test_key = nullptr;
  const Node* meta_key = nullptr;
  for (size_t i = 0; i < root.MappingSize(); ++i) {
    const Node& key = root.KeyAt(i);
    if (key.IsScalar() && key.value == "test") test_key = &key;
    if (key.IsScalar() && key.value == "_meta") meta_key = &key;
  }
  // Cutting the text by lines works only if both keys start their own line at the left edge; flow
  // style such as "{_meta: ..., test: ...}" fails here and counts as edited.
  if (!test_key || !meta_key || test_key->column != 1 || meta_key->column != 1 ||
      test_key->line <= 0 || meta_key->line <= 0) {
    return false;
  }
  Node only = Node::Mapping();
  only.Add("test", DefinitionNode(test.Test));
  auto definition = yaml::Emit(only);
  if (!definition.ok()) return false;
  const int until = meta_key->line > test_key->line ? meta_key->line : 0;
  return linesOf(text, test_key->line, until) == *definition;
}

}  // namespace

base::Result<LocalTest> ParseLocalTest(std::string_view text) {
  yaml::Reader reader(text);
  std::optional<Node> root = TAMSO_TRY(reader.Next());
  LocalTest test;
  // An empty text is no error: it gives a blank record with its blocks marked as missing.
  if (!root) {
    test.BlocksMissing = true;
    return test;
  }
  LocalTestDecoder decoder(*root);
  TAMSO_TRY(decoder.Decode(*root, test));
  // Needs the decoded record, since the check renders it and compares the result with the text it
  // came from.
  test.TextEdited = !isProgramRendering(text, *root, test);
  return test;
}

base::Result<LocalTest> LoadLocalTest(const std::string& path) {
  // Read like the configuration: a regular file of at most MaxConfigBytes.
  auto text = fs::ReadRegularFile(path, MaxConfigBytes);
  // LoadLocalTests tells unreadable files from unparseable ones by the opening words of this
  // message, so the two must change together. Callers also ask fs::IsNotExist about the wrapped
  // error, so the cause has to remain reachable.
  if (!text.ok()) return base::Error::Wrap("failed to read test file", text.error());
  auto test = ParseLocalTest(*text);
  if (!test.ok()) return base::Error::Wrap("failed to parse test file", test.error());
  return std::move(test).value();
}

// Saving makes the current definition the new baseline, so HasLocalChanges is false afterwards.
// Use WriteLocalTest to store a record whose local changes should still show.
base::Status SaveLocalTest(const std::string& path, LocalTest& test) {
  // Must come before the write, because the checksum is part of the "_meta" text that goes into
  // the file.
  test.Meta.Checksum = ComputeTestChecksum(&test.Test);
  TAMSO_TRY(WriteLocalTest(path, test));
  // Cleared only after a successful write: the file is now the program's own rendering, and that
  // always contains a blocks key.
  test.TextEdited = false;
  test.BlocksMissing = false;
  return base::Ok();
}

base::Status WriteLocalTest(const std::string& path, const LocalTest& test) {
  auto text = MarshalLocalTest(test);
  if (!text.ok()) return base::Error::Wrap("failed to marshal test", text.error());
  auto written = ReplaceLocalTestFile(path, kLocalTestHeader + *text);
  if (!written.ok()) return base::Error::Wrap("failed to write test file", written.error());
  return base::Ok();
}

// The directory above the one that holds the file: "proj/tests/login.yaml" gives "proj", while
// "tests/login.yaml" has no such parent in its text and gives empty text. ReplaceLocalTestFile
// passes it as temp_dir, a place the listing of the tests directory does not cover.
std::string LocalTestTempDir(std::string_view path) {
  const std::filesystem::path tests = std::filesystem::path(path).parent_path();
  return tests.has_parent_path() ? tests.parent_path().string() : std::string();
}

base::Status ReplaceLocalTestFile(const std::string& path, std::string_view text) {
  return fs::ReplaceFile(path, text,
                         {.perm = kLocalTestFileMode, .temp_dir = LocalTestTempDir(path)});
}

// Stores the remote id in an existing file or creates one that holds little more than the id. The
// flag in the result tells whether a definition was already there.
LinkLocalTestResult LinkLocalTestToRemote(const std::string& path, std::string_view remote_id) {
  LocalTest test;
  auto loaded = LoadLocalTest(path);
  if (loaded.ok()) {
    test = std::move(loaded).value();
  } else if (!fs::IsNotExist(loaded.error())) {
    return {false, std::move(loaded).error()};
  }
  test.Meta.RemoteID = std::string(remote_id);
  bool preserved = test.HasDefinition();
  return {preserved, SaveLocalTest(path, test)};
}

// ---------------------------------------------------------------------------
// The tests directory

namespace {

struct DirEntry {
  std::string name;
  bool is_directory = false;
};

// The entries of a directory in byte order of their names, like os.ReadDir.
base::Result<std::vector<DirEntry>> ReadDir(const std::string& dir) {
  std::vector<DirEntry> entries;
  std::error_code ec;
  std::filesystem::directory_iterator it(dir, ec), end;
  if (ec) return fs::PathError("open", dir, ec.value());
  for (; it != end; it.increment(ec)) {
    if (ec) return fs::PathError("readdirent", dir, ec.value());
    std::error_code kind_ec;
    // symlink_status does not follow links, so a link to a directory is not reported as one. If
    // the kind cannot be determined, the entry counts as a non-directory and any problem shows up
    // when it is loaded.
    bool is_dir = it->symlink_status(kind_ec).type() == std::filesystem::file_type::directory;
    entries.push_back({it->path().filename().string(), is_dir});
  }
  // A failed increment can leave the iterator equal to end, which stops the loop before the check
  // inside it runs; without this test a partial listing would pass for a full one.
  if (ec) return fs::PathError("readdirent", dir, ec.value());
  std::sort(entries.begin(), entries.end(),
            [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return entries;
}

}  // namespace

// Empty text means "not a test file", and the callers skip such entries. "login.yaml" gives
// "login", "a.b.yaml" gives "a.b", and a file named just ".yaml" gives nothing because no alias
// would remain.
std::string testAliasFromFilename(std::string_view name, bool is_directory) {
  constexpr std::string_view ext = kLocalTestExtension;
  // The extension runs from the last "." on, so it is ".yaml" exactly when the
  // name ends with it.
  if (is_directory || name.size() <= ext.size() || !name.ends_with(ext)) return "";
  return std::string(name.substr(0, name.size() - ext.size()));
}

namespace {

// The aliases of the test files in tests_dir; with loadable_only, only of
// those that load.
std::vector<std::string> listAliases(const std::string& tests_dir, bool loadable_only) {
  std::vector<std::string> aliases;
  auto entries = ReadDir(tests_dir);
  // A directory that cannot be read looks the same as an empty one here; LoadLocalTests is the
  // function that reports the difference.
  if (!entries.ok()) return aliases;
  for (const DirEntry& e : *entries) {
    std::string alias = testAliasFromFilename(e.name, e.is_directory);
    if (alias.empty()) continue;
    // Every candidate is read and decoded in full to answer this, so the loadable list costs far
    // more than the plain one.
    if (loadable_only && !LoadLocalTest(base::text::JoinPath(tests_dir, e.name)).ok()) continue;
    aliases.push_back(std::move(alias));
  }
  return aliases;
}

}  // namespace

std::vector<std::string> ListLocalTestAliases(const std::string& tests_dir) {
  return listAliases(tests_dir, false);
}

std::vector<std::string> ListLoadableLocalTestAliases(const std::string& tests_dir) {
  return listAliases(tests_dir, true);
}

// Files that do not load are left out of the count without a warning, and an unreadable directory
// counts as 0.
int CountLinkedTests(const std::string& tests_dir) {
  int count = 0;
  auto entries = ReadDir(tests_dir);
  if (!entries.ok()) return 0;
  for (const DirEntry& e : *entries) {
    if (testAliasFromFilename(e.name, e.is_directory).empty()) continue;
    auto test = LoadLocalTest(base::text::JoinPath(tests_dir, e.name));
    if (test.ok() && !test->Meta.RemoteID.empty()) ++count;
  }
  return count;
}

// One bad file does not fail the whole load: it is skipped with a warning on stderr and the others
// are returned. A missing directory gives an empty map, while any other failure to list it is an
// error.
base::Result<std::map<std::string, LocalTest>> LoadLocalTests(const std::string& tests_dir) {
  std::map<std::string, LocalTest> tests;
  auto entries = ReadDir(tests_dir);
  if (!entries.ok()) {
    if (fs::IsNotExist(entries.error())) return tests;
    return base::Error::Wrap("failed to read tests directory", entries.error());
  }
  for (const DirEntry& e : *entries) {
    std::string alias = testAliasFromFilename(e.name, e.is_directory);
    if (alias.empty()) continue;
    auto test = LoadLocalTest(base::text::JoinPath(tests_dir, e.name));
    if (!test.ok()) {
      // A file that could not be read is not called unparseable.
      const std::string text = test.error().text();
      // Depends on the text that LoadLocalTest puts in front of the cause. The warning then passes
      // through TerminalSafe, since the file name and error text may hold characters a terminal
      // would act on.
      const char* kind = text.starts_with("failed to read") ? "unreadable" : "unparseable";
      (void)ui::StderrW()->Write(ui::TerminalSafe(std::string("warning: skipping ") + kind +
                                                  " test file " + e.name + ": " + text + "\n"));
      continue;
    }
    tests.emplace(std::move(alias), std::move(test).value());
  }
  return tests;
}

// Empty text stands both for a missing file and for a file that has no remote id. An alias that
// SafeTestPath refuses, or a file that exists but does not load, is an error.
base::Result<std::string> GetLocalTestRemoteID(const std::string& tests_dir,
                                               std::string_view alias) {
  std::string path = TAMSO_TRY(util::SafeTestPath(tests_dir, alias));
  auto test = LoadLocalTest(path);
  if (!test.ok()) {
    if (fs::IsNotExist(test.error())) return std::string();
    return std::move(test).error();
  }
  return std::move(test->Meta.RemoteID);
}

}  // namespace tamso::config

namespace tamso::config {

// The JSON form names the nested lists differently from the YAML form: "then", "else" and "body"
// become "thenChildren", "elseChildren" and "children". As in BlockNode, the type is the one field
// kept when empty. A new block field has to be added here as well as in BlockNode and
// LocalTestDecoder::Block.
TAMSO_JSON_RECORD_FIELDS(TestBlock) {
  field("id", &Self::ID, kOmitEmpty);
  field("type", &Self::Type);
  field("step_type", &Self::StepType, kOmitEmpty);
  field("step_description", &Self::StepDescription, kOmitEmpty);
  field("condition", &Self::Condition, kOmitEmpty);
  field("thenChildren", &Self::Then, kOmitEmpty);
  field("elseChildren", &Self::Else, kOmitEmpty);
  field("children", &Self::Body, kOmitEmpty);
  field("variable_name", &Self::VariableName, kOmitEmpty);
  field("module_id", &Self::ModuleID, kOmitEmpty);
  field("script_id", &Self::ScriptID, kOmitEmpty);
  field("script", &Self::Script, kOmitEmpty);
  field("module", &Self::Module, kOmitEmpty);
  field("file", &Self::File, kOmitEmpty);
  field("file_uri", &Self::FileURI, kOmitEmpty);
}

}  // namespace tamso::config
