// Tools bound to records: the schemas derived from them, and the handler
// contract from the arguments' decoding to the result.
#include "mcp/protocol/typed_tool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/json/record.h"
#include "mcp/protocol/pipe_client.h"

namespace tamso::mcp::protocol {
namespace {

namespace json = base::json;
using testing::PipeClient;

// Serves twice: nested inside TypedInput, alone and as a list element, and as the whole argument
// record of the "measure" tool.
struct TypedPlace {
  std::string city;
  std::optional<int64_t> zip;
};
TAMSO_JSON_RECORD(TypedPlace) {
  field("city", &Self::city, "The city");
  // kOptional keeps zip out of the schema's "required" list, and the std::optional type makes the
  // schema accept an integer or null. A string such as "1" is therefore refused by validation.
  field("zip", &Self::zip, kOptional, "The postal code");
}

// Mixes the two kinds of field that the schema must tell apart. name and home carry no flag and
// become required; small, places and note are marked kOmitEmpty and may be left out.
struct TypedInput {
  std::string name;
  int32_t small = 0;
  std::vector<TypedPlace> places;
  TypedPlace home;
  std::string note;
};
TAMSO_JSON_RECORD(TypedInput) {
  field("name", &Self::name, "Who");
  field("small", &Self::small, kOmitEmpty, "A small number");
  field("places", &Self::places, kOmitEmpty, "Where they were");
  field("home", &Self::home, "Where they live");
  // Has no description on purpose: the schema test checks that the "description" key is then
  // absent, not empty.
  field("note", &Self::note, kOmitEmpty);
}

struct TypedOutput {
  std::string greeting;
  std::optional<std::string> extra;
};
TAMSO_JSON_RECORD(TypedOutput) {
  field("greeting", &Self::greeting, "The greeting");
  // With kNullable an unset extra is still written, as null, so the expected text below ends in
  // "extra":null.
  field("extra", &Self::extra, kNullable, "Anything more");
}

TEST(McpTypedTool, SchemasComeFromTheRecordsFieldsInOrder) {
  // An ordered value keeps the keys as they were inserted, which the comparison of property order
  // below depends on.
  json::OrderedValue in = InputSchemaOf(json::SchemaFor<TypedInput>());
  EXPECT_EQ(in["type"], "object");
  std::vector<std::string> keys;
  for (auto it = in["properties"].begin(); it != in["properties"].end(); ++it)
    keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "small", "places", "home", "note"}));
  EXPECT_EQ(in["required"], json::OrderedValue::array({"name", "home"}));
  EXPECT_EQ(in["properties"]["name"]["description"], "Who");
  EXPECT_EQ(in["properties"]["home"]["type"], "object") << "nested records are inlined";
  EXPECT_EQ(in["properties"]["home"]["required"], json::OrderedValue::array({"city"}));
  EXPECT_EQ(in["properties"]["places"]["items"]["properties"]["zip"]["type"],
            json::OrderedValue::array({"integer", "null"}));
  EXPECT_FALSE(in["properties"]["note"].contains("description"));

  // A schema that is not an object's (a record cut off as any value) gets
  // the object root that tools need.
  EXPECT_EQ(InputSchemaOf(json::OrderedValue::object())["type"], "object");
}

TEST(McpTypedTool, TheHandlerContractOverTheWire) {
  Server server({"peer", "1"}, "");
  std::atomic<int> calls{0};
  // The name argument selects the outcome: "error", "wire" and "image" each take one branch, and
  // other names give the plain greeting.
  AddTypedTool<TypedInput, TypedOutput>(
      server, {.name = "greet", .description = "Greets."},
      [&](const base::Context&, const CallRequest&, const TypedInput& in) {
        ++calls;
        TypedAnswer<TypedOutput> a;
        // An ordinary error becomes a successful reply whose result has isError set and the
        // error's text as content.
        if (in.name == "error") a.error = base::Error("no greeting for you");
        // A WireError carried inside the error is sent as the protocol's own error object, with
        // its code and message unchanged.
        if (in.name == "wire") a.error = base::Error::Of(WireError{-32050, "wired"});
        if (in.name == "image") {
          ToolResult r;
          r.content.push_back(
              {Content::Kind::kImage, "", std::string("\x01\x02\x03", 3), "image/png"});
          a.result = std::move(r);
        }
        // Set on every path, failing ones too, so the error cases also show that the output is
        // dropped once an error is present.
        a.output.greeting = "hello " + in.name + " from " + in.home.city;
        return a;
      });
  PipeClient client(server);
  // Splices the arguments in as raw JSON text, so a case can send a shape that TypedInput could
  // not express. Checking the id ties each reply to its own request.
  auto call = [&](int id, const std::string& arguments) {
    client.Request(id, "tools/call", R"({"name":"greet","arguments":)" + arguments + "}");
    json::Value m = client.ReadMessage();
    EXPECT_EQ(m["id"], id);
    return m;
  };

  json::Value m = call(1, R"({"name":"ann","home":{"city":"Oslo"}})");
  // One string serves two checks: parsed, it is the structured content; unparsed, it is the text
  // item. The text must therefore be the encoded output itself, in the record's field order.
  const std::string text = R"({"greeting":"hello ann from Oslo","extra":null})";
  EXPECT_EQ(m["result"]["structuredContent"], json::Parse(text).value());
  EXPECT_EQ(m["result"]["content"], json::Value::array({{{"type", "text"}, {"text", text}}}));

  // Present but empty values reach the handler.
  m = call(2, R"({"name":"","home":{"city":""}})");
  // The two spaces are right: "hello " + "" + " from " + "" leaves nothing between them.
  EXPECT_EQ(m["result"]["structuredContent"]["greeting"], "hello  from ");

  m = call(3, R"({"name":"error","home":{"city":"x"}})");
  // Compares the whole result, so a structuredContent key beside the error would fail here.
  EXPECT_EQ(m["result"],
            json::Value({{"content", {{{"type", "text"}, {"text", "no greeting for you"}}}},
                         {"isError", true}}));
  m = call(4, R"({"name":"wire","home":{"city":"x"}})");
  EXPECT_EQ(m["error"], json::Value({{"code", -32050}, {"message", "wired"}}));
  m = call(5, R"({"name":"image","home":{"city":"x"}})");
  // The handler's own content stands alone, with no text copy of the output added, while
  // structuredContent is still filled in. The bytes 01 02 03 are AQID in base64.
  EXPECT_EQ(m["result"]["content"],
            json::Value::array({{{"type", "image"}, {"data", "AQID"}, {"mimeType", "image/png"}}}));
  EXPECT_EQ(m["result"]["structuredContent"]["greeting"], "hello image from x");

  // The five calls so far all entered the handler; the count must not move during the refused
  // ones.
  int before = calls.load();
  struct Refused {
    std::string arguments;
    std::string message_start;
  };
  // The first three fail against the schema: name missing, city missing in home, zip given as a
  // string. The last one passes the schema and fails in decoding, since 99999999999 is above the
  // int32 maximum of 2147483647; hence its different message.
  const Refused refused[] = {
      {R"({"home":{"city":"x"}})", "invalid params: validating \"arguments\": "},
      {R"({"name":"a","home":{}})", "invalid params: validating \"arguments\": "},
      {R"({"name":"a","home":{"city":"x"},"places":[{"zip":"1"}]})",
       "invalid params: validating \"arguments\": "},
      // The schema allows any integer; the record's int32 does not decode it.
      {R"({"name":"a","home":{"city":"x"},"small":99999999999})", "invalid params: decode "},
  };
  int id = 10;
  for (const Refused& r : refused) {
    SCOPED_TRACE(r.arguments);
    m = call(++id, r.arguments);
    EXPECT_EQ(m["error"]["code"], kInvalidParams);
    // rfind with position 0 can match only at the start, so this is a prefix test. The detail
    // after the prefix is left open.
    EXPECT_EQ(m["error"]["message"].get<std::string>().rfind(r.message_start, 0), 0u)
        << m["error"]["message"];
  }
  EXPECT_EQ(calls.load(), before) << "refused arguments never reach the handler";
}

// A double can hold NaN, which JSON has no way to write, so this record can fail to encode.
struct TypedMeasure {
  double value = 0;
};
TAMSO_JSON_RECORD(TypedMeasure) {
  field("value", &Self::value, "A measure");
}

// Both calls produce the same unencodable output, and only the handler's error differs. The error
// has to be looked at before the output is encoded, or the second call would report the NaN in
// place of the handler's message.
TEST(McpTypedTool, AnOutputThatDoesNotEncodeIsAProtocolErrorUnlessTheHandlerFailed) {
  Server server({"peer", "1"}, "");
  AddTypedTool<TypedPlace, TypedMeasure>(
      server, {.name = "measure", .description = "Measures."},
      [](const base::Context&, const CallRequest&, const TypedPlace& in) {
        TypedAnswer<TypedMeasure> a;
        a.output.value = std::nan("");
        if (in.city == "fail") a.error = base::Error("could not measure");
        return a;
      });
  PipeClient client(server);
  client.Request(1, "tools/call", R"({"name":"measure","arguments":{"city":"x"}})");
  json::Value m = client.ReadMessage();
  EXPECT_EQ(m["error"]["code"], kInternalError);
  EXPECT_EQ(m["error"]["message"], "marshaling output: json: unsupported value: NaN");
  client.Request(2, "tools/call", R"({"name":"measure","arguments":{"city":"fail"}})");
  m = client.ReadMessage();
  EXPECT_EQ(m["result"]["isError"], true);
  EXPECT_EQ(m["result"]["content"][0]["text"], "could not measure");
}

TEST(McpTypedTool, FinishTypedAnswerKeepsTheHandlersResult) {
  ToolResult own;
  own.is_error = true;
  own.meta = json::ParseOrdered(R"({"k":1})").value();
  // The handler's result has flags and meta but no content. Those survive, and the encoded output
  // fills both gaps: the structured value and a single text item.
  auto r = FinishTypedAnswer(own, std::nullopt, R"({"a":1})");
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(r->is_error);
  EXPECT_EQ(*r->meta, json::ParseOrdered(R"({"k":1})").value());
  EXPECT_EQ(*r->structured, json::ParseOrdered(R"({"a":1})").value());
  ASSERT_EQ(r->content.size(), 1u);
  EXPECT_EQ(r->content[0].text, R"({"a":1})");

  // Output text that does not parse ends as a WireError with the same prefix as the NaN case, not
  // as a result holding broken text.
  auto bad = FinishTypedAnswer(std::nullopt, std::nullopt, "{not json");
  ASSERT_FALSE(bad.ok());
  const WireError* wire = base::As<WireError>(bad.error());
  ASSERT_NE(wire, nullptr);
  EXPECT_EQ(wire->message.rfind("marshaling output: ", 0), 0u);

  // The decoder's text is kept whole behind "invalid params: ", so the caller still learns which
  // field was wrong.
  base::Error decode("decode X: field \"y\": expected a 64-bit integer, got a string");
  base::Error refused = InvalidArguments(decode);
  const WireError* invalid = base::As<WireError>(refused);
  ASSERT_NE(invalid, nullptr);
  EXPECT_EQ(invalid->code, kInvalidParams);
  EXPECT_EQ(invalid->message, "invalid params: " + decode.text());
}

}  // namespace
}  // namespace tamso::mcp::protocol
