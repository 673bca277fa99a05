// A local test file's own text with a few of its scalars replaced, so that
// comments and layout written by hand survive a change of the test's name or
// of its sync state.
#include <algorithm>
#include <initializer_list>

#include "config/local_tests.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/reader.h"

namespace tamso::config {

namespace yaml = platform::yaml;

namespace {

constexpr size_t npos = std::string_view::npos;

struct scalarEdit {
  size_t from = 0;
  size_t to = 0;
  std::string text;
};

// The byte offset of a 1-based line and column; nothing past the text.
std::optional<size_t> offsetOf(std::string_view text, int line, int column) {
  if (line < 1 || column < 1) return std::nullopt;
  size_t at = 0;
  for (int l = 1; l < line; ++l) {
    size_t nl = text.find('\n', at);
    if (nl == npos) return std::nullopt;
    at = nl + 1;
  }
  at += static_cast<size_t>(column - 1);
  if (at > text.size()) return std::nullopt;
  return at;
}

// The end of a scalar written at `at` that ends on its own line.
std::optional<size_t> scalarEnd(std::string_view text, size_t at, yaml::Style style) {
  size_t eol = text.find('\n', at);
  std::string_view line = text.substr(at, (eol == npos ? text.size() : eol) - at);
  if (style == yaml::Style::Plain) {
    size_t end = line.size();
    for (size_t i = 1; i < line.size(); ++i) {
      if (line[i] == '#' && (line[i - 1] == ' ' || line[i - 1] == '\t')) {
        end = i;
        break;
      }
    }
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t' || line[end - 1] == '\r'))
      --end;
    return at + end;
  }
  const char quote = style == yaml::Style::DoubleQuoted ? '"' : '\'';
  if (style != yaml::Style::DoubleQuoted && style != yaml::Style::SingleQuoted) return std::nullopt;
  for (size_t i = 1; i < line.size(); ++i) {
    if (quote == '"' && line[i] == '\\') {
      ++i;
    } else if (line[i] == quote) {
      if (quote == '\'' && i + 1 < line.size() && line[i + 1] == '\'') {
        ++i;
        continue;
      }
      return at + i + 1;
    }
  }
  return std::nullopt;
}

// The emitter's form of a value after its key, when it fits on the line.
std::optional<std::string> inlineScalar(yaml::Node value) {
  yaml::Node map = yaml::Node::Mapping();
  map.Add("k", std::move(value));
  auto text = yaml::Emit(map);
  if (!text.ok() || !text->starts_with("k: ") || !text->ends_with("\n")) return std::nullopt;
  std::string out = text->substr(3, text->size() - 4);
  if (out.find('\n') != npos) return std::nullopt;
  return out;
}

}  // namespace

std::optional<std::string> EditLocalTestText(std::string_view text, const LocalTest& record) {
  auto was = ParseLocalTest(text);
  if (!was.ok()) return std::nullopt;
  yaml::Reader reader(text);
  auto root = reader.Next();
  if (!root.ok() || !*root || !(*root)->IsMapping()) return std::nullopt;
  std::vector<scalarEdit> edits;
  auto edit = [&](std::initializer_list<std::string_view> keys, yaml::Node value, bool differs) {
    if (!differs) return true;
    const yaml::Node* n = &**root;
    for (std::string_view key : keys) {
      n = n->IsMapping() ? n->Find(key) : nullptr;
      if (!n) return false;
    }
    if (!n->IsScalar() || !n->anchor.empty() || !n->written_tag.empty()) return false;
    auto from = offsetOf(text, n->line, n->column);
    auto to = from ? scalarEnd(text, *from, n->style) : std::nullopt;
    auto written = inlineScalar(std::move(value));
    if (!to || !written) return false;
    edits.push_back({*from, *to, std::move(*written)});
    return true;
  };
  const TestMeta& meta = record.Meta;
  const TestMeta& old = was->Meta;
  if (!edit({"test", "metadata", "name"}, yaml::Node::Text(record.Test.Metadata.Name),
            record.Test.Metadata.Name != was->Test.Metadata.Name) ||
      !edit({"_meta", "remote_version"}, yaml::Node::Int(meta.RemoteVersion),
            meta.RemoteVersion != old.RemoteVersion) ||
      !edit({"_meta", "local_version"}, yaml::Node::Int(meta.LocalVersion),
            meta.LocalVersion != old.LocalVersion) ||
      !edit({"_meta", "last_synced_at"}, yaml::Node::Text(meta.LastSyncedAt),
            meta.LastSyncedAt != old.LastSyncedAt) ||
      !edit({"_meta", "checksum"}, yaml::Node::Text(meta.Checksum),
            meta.Checksum != old.Checksum)) {
    return std::nullopt;
  }
  std::sort(edits.begin(), edits.end(),
            [](const scalarEdit& a, const scalarEdit& b) { return a.from > b.from; });
  std::string out(text);
  for (const scalarEdit& e : edits)
    out.replace(e.from, e.to - e.from, e.text);
  // Whatever else differs, or a place the reader counted differently, shows
  // here: the text must read back as the record.
  auto back = ParseLocalTest(out);
  if (!back.ok() || !(*back == record)) return std::nullopt;
  return out;
}

}  // namespace tamso::config
