// What the emitter writes must read back as the same tree, by our strict
// loader and by an outside reader (Python's yaml, a YAML 1.1 reader).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "config/yaml_document.h"
#include "platform/yaml/emitter.h"
#include "platform/yaml/node.h"
#include "support/temp_dirs.h"

namespace tamso::config {
namespace {

namespace fs = std::filesystem;
namespace yaml = platform::yaml;
using yaml::Node;

// Texts that a careless writer gets wrong.
std::vector<std::string> AwkwardTexts() {
  // Each text may stand here once, since AwkwardTree uses the list as keys of one mapping. A hex
  // escape in a C++ literal takes in all hex digits that follow it: "na\xc3\xafve" works because v
  // is not one, but before a letter a to f the literal must be split. Some texts are traps under
  // YAML 1.1, where an unquoted 12:30 is a base 60 integer, 12 * 60 + 30 = 750.
  std::vector<std::string> t = {
      "",
      " ",
      "  leading",
      "trailing ",
      " both ",
      "plain",
      "two words",
      // Numbers in every notation.
      "0",
      "1",
      "-1",
      "+1",
      "007",
      "0x1F",
      "0o17",
      "0b101",
      "1_000",
      "1.5",
      "-1.5",
      ".5",
      "1.",
      "1e3",
      "1E-3",
      "6.02e+23",
      ".inf",
      "-.inf",
      ".NaN",
      "NaN",
      "inf",
      "190:20:30",
      "12:30",
      "9223372036854775808",
      "1.2.3",
      "1,000",
      // Booleans and nulls of YAML 1.1 and 1.2.
      "true",
      "True",
      "TRUE",
      "false",
      "FALSE",
      "yes",
      "Yes",
      "YES",
      "no",
      "No",
      "NO",
      "on",
      "On",
      "ON",
      "off",
      "Off",
      "OFF",
      "y",
      "Y",
      "n",
      "N",
      "null",
      "Null",
      "NULL",
      "~",
      "None",
      "nil",
      // Dates.
      "2001-12-14",
      "2001-12-14t21:59:43.10-05:00",
      "2001-12-14 21:59:43.10 -5",
      // Indicators.
      "#",
      "#comment",
      "a #b",
      "a#b",
      "a: b",
      "a:b",
      "end:",
      ":start",
      "- item",
      "-",
      "--",
      "---",
      "...",
      "? q",
      "?",
      "[a]",
      "{a: 1}",
      "a,b",
      "a]",
      "*ref",
      "&anchor",
      "!tag",
      "!!str",
      "|",
      "| x",
      ">",
      "> x",
      "'single'",
      "\"double\"",
      "it's",
      "say \"hi\"",
      "%percent",
      "@at",
      "`tick`",
      "<<",
      "=",
      "a=b",
      "${VAR}",
      "{{ template }}",
      "http://example.com/a?b=c#frag",
      "C:\\path\\to",
      "back\\slash",
      "a\\nb",
      "trailing\\",
      // Unicode.
      "na\xc3\xafve",
      "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e",
      "emoji \xf0\x9f\x98\x80",
      "\xc2\xa0nbsp",
      "nbsp\xc2\xa0",
      "zero\xe2\x80\x8bwidth",
      "\xe3\x80\x80ideographic space",
      "nel\xc2\x85",
      "ls\xe2\x80\xa8ps\xe2\x80\xa9",
      "bom\xef\xbb\xbf",
      "\xef\xbf\xbd",
      "\xc2\x80\xc2\x9f",
      "nonchar\xef\xbf\xbe",
      // Tabs and control characters.
      "tab\tinside",
      "\ttab first",
      "tab last\t",
      "\x01",
      "bell\a",
      "esc\x1b[0m",
      "del\x7f",
      "cr\rinside",
      // Lines.
      "line1\nline2",
      "line1\nline2\n",
      "trailing newlines\n\n\n",
      "\nleading newline",
      "\n\nleading newlines\n",
      "  indented\nsecond\n",
      "\tindented by tab\nnext",
      "trailing space \nnext",
      "next\ntrailing space ",
      "crlf\r\nline",
      "\n",
      "\n\n",
      " \n ",
      "a: b\nc: d\n",
      "- a\n- b\n",
      "#!/bin/sh\necho hi\n",
      "line\n  more indented\nless\n",
      "---\n...\n",
      "key: |\n  nested block\n",
      "# not a comment\n",
      "unicode\n\xe6\x97\xa5\xe6\x9c\xac\n",
      "tab\tin a\nblock\n",
      // Long.
      std::string(2000, 'x'),
      std::string(300, ' ') + "x",
      std::string(1100, '-'),
  };
  // The explicit length keeps the NUL and what follows it: 3 + 1 + 6 = 10 bytes. Written as a
  // plain literal in the list above, the text would end after "nul".
  t.push_back(std::string("nul\0inside", 10));
  return t;
}

// A tree that puts every awkward text in every place: values of a record,
// sequence items, keys, keys of records in a sequence, nested values.
Node AwkwardTree() {
  std::vector<std::string> texts = AwkwardTexts();
  // A repeated text would put the same key twice into keys. EXPECT is used because ASSERT needs a
  // function that returns void.
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size());
  Node values = Node::Mapping();
  Node items = Node::Sequence();
  Node keys = Node::Mapping();
  Node records = Node::Sequence();
  for (size_t i = 0; i < texts.size(); ++i) {
    values.Add("k" + std::to_string(i), Node::Text(texts[i]));
    items.children.push_back(Node::Text(texts[i]));
    keys.Add(texts[i], Node::Int(static_cast<int64_t>(i)));
    Node record = Node::Mapping();
    // The text is both key and value here. "list" is the record's second key, so adding "list" to
    // AwkwardTexts would make a duplicate key.
    record.Add(texts[i], Node::Text(texts[i]));
    record.Add("list",
               Node::Sequence({Node::Text(texts[i]), Node::Sequence({Node::Text(texts[i])})}));
    records.children.push_back(std::move(record));
  }
  keys.SortKeys();
  Node typed = Node::Mapping();
  // Counterparts of texts such as "0" and "false": the characters are the same but the type is
  // not, so the emitter has to write the two in different forms.
  typed.Add("int", Node::Int(-42));
  typed.Add("zero", Node::Int(0));
  typed.Add("max", Node::Int(INT64_MAX));
  typed.Add("bool", Node::Bool(false));
  typed.Add("null", Node::Null());
  typed.Add("empty map", Node::Mapping());
  typed.Add("empty list", Node::Sequence());

  Node root = Node::Mapping();
  root.Add("values", std::move(values));
  root.Add("items", std::move(items));
  root.Add("keys", std::move(keys));
  root.Add("records", std::move(records));
  root.Add("typed", std::move(typed));
  return root;
}

// The tree as the outside reader reports it: ["s", text], ["i", digits],
// ["b", bool], ["n"], ["l", items], ["m", [[key, value]...]].
nlohmann::json Typed(const Node& n) {
  using nlohmann::json;
  switch (n.kind) {
    case yaml::Kind::Mapping: {
      json entries = json::array();
      for (size_t i = 0; i < n.MappingSize(); ++i) {
        // json::array is spelled out because nlohmann turns a braced list of pairs that start with
        // a string into an object. A key ["s", "a"] beside a value ["s", "b"] is just such a list.
        // Keys are typed too, so the integer 1 and the text "1" stay different.
        entries.push_back(json::array({Typed(n.KeyAt(i)), Typed(n.ValueAt(i))}));
      }
      return json::array({"m", entries});
    }
    case yaml::Kind::Sequence: {
      json items = json::array();
      for (const Node& c : n.children)
        items.push_back(Typed(c));
      return json::array({"l", items});
    }
    // The tag tells scalars apart, and a tag not listed here counts as text. Integers are compared
    // by their digits with Python's str(v), so a value still spelled 0x1F would not equal "31".
    default:
      if (n.tag == yaml::kIntTag) return json::array({"i", n.value});
      if (n.tag == yaml::kBoolTag) return json::array({"b", n.value == "true"});
      if (n.tag == yaml::kNullTag) return json::array({"n"});
      return json::array({"s", n.value});
  }
}

// bool is tested before int because Python's bool is a subclass of int; the other way round, True
// would come out as ["i", "True"]. Floats and dates have no branch and end as "other", so a text
// 1.5 written without quotes reads back as ["other", "1.5"] and can't equal ["s", "1.5"].
constexpr char kReaderScript[] = R"(
import json, sys, yaml

def typed(v):
    if isinstance(v, bool): return ["b", v]
    if isinstance(v, int): return ["i", str(v)]
    if v is None: return ["n"]
    if isinstance(v, str): return ["s", v]
    if isinstance(v, list): return ["l", [typed(x) for x in v]]
    if isinstance(v, dict): return ["m", [[typed(k), typed(x)] for k, x in v.items()]]
    return ["other", repr(v)]

with open(sys.argv[1], "rb") as f:
    data = yaml.safe_load(f)
json.dump(typed(data), sys.stdout, ensure_ascii=True)
)";

std::string Python() {
  // Debian's interpreter carries Debian's python3-yaml.
  return access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

// Each test gets a fresh fixture and with it its own directory. ReadWithPython overwrites the same
// four files there on each call, so calls may follow one another but must not overlap.
class RoundTrip : public ::testing::Test {
 protected:
  // Runs the outside reader over text; its typed tree, or a failure.
  ::testing::AssertionResult ReadWithPython(const std::string& text, nlohmann::json& out) {
    // Both streams are temporaries that close at the end of their statement, so the files are
    // complete before Python opens them.
    std::ofstream(dir_ / "reader.py") << kReaderScript;
    std::ofstream(dir_ / "doc.yaml", std::ios::binary) << text;
    std::string cmd = Python() + " " + (dir_ / "reader.py").string() + " " +
                      (dir_ / "doc.yaml").string() + " > " + (dir_ / "out.json").string() + " 2> " +
                      (dir_ / "err.txt").string();
    // This is a wait status, or -1 when no process could be started; zero means the script ran to
    // its end. stderr has its own file, so its text can go into the failure and does not mix with
    // the JSON.
    int status = std::system(cmd.c_str());
    if (status != 0) {
      std::stringstream err;
      err << std::ifstream(dir_ / "err.txt").rdbuf();
      return ::testing::AssertionFailure() << "python failed: " << err.str();
    }
    std::ifstream in(dir_ / "out.json");
    out = nlohmann::json::parse(in);
    return ::testing::AssertionSuccess();
  }

  // Must stay above dir_: members are initialised in the order they are declared, and dir_ reads
  // tmp_.
  harness::TempDir tmp_{"tamso-yaml-"};
  fs::path dir_ = tmp_.path();
};

TEST_F(RoundTrip, AwkwardTextsReadBackTheSame) {
  Node tree = AwkwardTree();
  auto text = yaml::Emit(tree);
  ASSERT_TRUE(text.ok()) << text.error().text();

  auto ours = loadYAMLDocument(*text);
  ASSERT_TRUE(ours.ok()) << ours.error().text();
  EXPECT_TRUE(yaml::DeepEqual(ours->root, tree));
  // Name the first text that differs, if any.
  const Node* got = ours->root.Find("values");
  ASSERT_NE(got, nullptr);
  for (size_t i = 0; i < got->MappingSize(); ++i) {
    EXPECT_EQ(got->ValueAt(i).value, tree.Find("values")->ValueAt(i).value) << "value " << i;
    // Equal characters don't prove a round trip: a text "0" read back as an integer would still
    // have the value "0".
    EXPECT_TRUE(got->ValueAt(i).IsText()) << "value " << i;
  }

  nlohmann::json theirs;
  ASSERT_TRUE(ReadWithPython(*text, theirs));
  // Built from the source tree and not from ours, so the two readers are checked independently.
  // Entry order counts too, as Python's dict keeps insertion order.
  nlohmann::json want = Typed(tree);
  // Done on a mismatch alone, since it starts one Python process per text. The comparison after
  // the loop still fails the test when each text passes by itself and the difference comes from
  // their combination.
  if (theirs != want) {
    // Narrow the difference down to a text.
    for (const std::string& t : AwkwardTexts()) {
      Node one = Node::Mapping();
      one.Add(t, Node::Sequence({Node::Text(t)}));
      nlohmann::json single;
      ASSERT_TRUE(ReadWithPython(*yaml::Emit(one), single));
      EXPECT_EQ(single, Typed(one)) << "text: " << nlohmann::json(t).dump() << "\nwritten:\n"
                                    << *yaml::Emit(one);
    }
  }
  EXPECT_EQ(theirs, want);
}

// The typed form with mapping entries in key order, to compare readings that
// keep different orders.
nlohmann::json Sorted(const nlohmann::json& t) {
  // The tag is checked before t[1] is read because a null is the single-element ["n"]. Items of a
  // sequence keep their order, which is part of the value.
  if (t[0] == "l") {
    nlohmann::json items = nlohmann::json::array();
    for (const auto& c : t[1])
      items.push_back(Sorted(c));
    return nlohmann::json::array({"l", items});
  }
  if (t[0] == "m") {
    std::vector<nlohmann::json> entries;
    for (const auto& e : t[1])
      entries.push_back(nlohmann::json::array({e[0], Sorted(e[1])}));
    // json arrays compare element by element, so entries are ordered by key first: ["s", "a"]
    // comes before ["s", "b"].
    std::sort(entries.begin(), entries.end());
    return nlohmann::json::array({"m", entries});
  }
  return t;
}

TEST_F(RoundTrip, LenientExpansionAgreesWithPython) {
  // Both maps in the merge list have a port, 8080 in base and 1 in other; the earlier map wins, so
  // use.port must be 8080. The alias *b inside the anchored list nests one expansion in another,
  // and 1 beside '2' checks that quotes still decide the type.
  const std::string text =
      "base: &b\n    name: \"yes\"\n    port: 8080\n    cmd: \"a: b # c\"\n"
      "    lines: |\n        one\n        two\n"
      "other: &o {port: 1, flag: true, none: ~}\n"
      "use:\n    <<: [*b, *o]\n    extra: [1, '2', ~, *o]\n"
      "list: &l [a, [b, *b]]\n"
      "again: *l\n";
  auto ours = loadLegacyMigrationYAMLDocument(text);
  ASSERT_TRUE(ours.ok()) << ours.error().text();
  EXPECT_EQ(ours->document["use"]["name"], "yes");
  EXPECT_EQ(ours->document["use"]["port"], 8080);
  EXPECT_EQ(ours->document["use"]["lines"], "one\ntwo\n");

  // Python expands the original the same way.
  nlohmann::json theirs;
  ASSERT_TRUE(ReadWithPython(text, theirs));
  EXPECT_EQ(Sorted(theirs), Sorted(Typed(ours->root)));

  // And reads the text the lenient loader wrote in the same order we do.
  auto written = yaml::Emit(NodeFromGenericDocument(ours->document));
  ASSERT_TRUE(written.ok());
  nlohmann::json again;
  ASSERT_TRUE(ReadWithPython(*written, again));
  // Without Sorted on either side, the entry order of the document has to match that of root
  // exactly.
  EXPECT_EQ(again, Typed(ours->root));
}

}  // namespace
}  // namespace tamso::config
