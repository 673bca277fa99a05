// get_schema: the command schema and the YAML test schema for an agent.
#include <nlohmann/json.hpp>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "mcp/catalogue.h"
#include "mcp/protocol/typed_tool.h"
#include "mcp/server.h"
#include "mcp/tool_bindings.h"
#include "schema/cli_schema.h"
#include "schema/yaml_test_schema.h"

namespace tamso::mcp {

namespace {

struct GetSchemaInput {
  std::string format;
};
TAMSO_JSON_RECORD(GetSchemaInput) {
  field("format", &Self::format, kOmitEmpty, "Output format: json (default), markdown, or llm");
}

// The requested format decides which members are filled: one string for markdown or llm, otherwise
// the JSON values. The rest stay empty and are omitted.
struct GetSchemaOutput {
  base::json::Value cli_schema;
  base::json::Value yaml_test_schema;
  std::string markdown;
  std::string llm_format;
};
TAMSO_JSON_RECORD(GetSchemaOutput) {
  field("cli_schema", &Self::cli_schema, kOmitEmpty);
  field("yaml_test_schema", &Self::yaml_test_schema, kOmitEmpty);
  field("markdown", &Self::markdown, kOmitEmpty);
  field("llm_format", &Self::llm_format, kOmitEmpty);
}

protocol::TypedAnswer<GetSchemaOutput> handleGetSchema(Server& server, const base::Context&,
                                                       const GetSchemaInput& in) {
  protocol::TypedAnswer<GetSchemaOutput> answer;
  // Without a root command there is no CLI schema, and the answer holds the YAML test schema
  // alone.
  const cli::Command* root = server.rootCommand();
  std::optional<schema::CLISchema> cli;
  base::json::Value object = base::json::Value::object();
  if (root != nullptr) {
    cli = schema::GetCLISchema(*root, server.version());
    // Encoding to text and parsing it back turns the typed schema into the generic JSON value that
    // cli_schema holds. This runs before the format is looked at, so a failure here also ends a
    // markdown or llm request.
    auto text = base::json::Encode(*cli);
    if (!text.ok()) {
      answer.error = base::Error::Wrap("encode CLI schema", text.error());
      return answer;
    }
    // The parser reports bad text by throwing; catching it here turns that into the answer's error
    // value.
    try {
      object = base::json::Value::parse(*text);
    } catch (const std::exception& e) {
      answer.error = base::Error::Wrap("normalize CLI schema", base::Error(e.what()));
      return answer;
    }
  }
  GetSchemaOutput out;
  if (in.format == "markdown") {
    out.markdown = (cli ? schema::ToMarkdown(*cli) : std::string()) + "\n---\n\n" +
                   std::string(schema::YAMLTestSchema);
  } else if (in.format == "llm") {
    out.llm_format = cli ? schema::ToLLMFormat(*cli, schema::YAMLTestSchema)
                         : std::string(schema::YAMLTestSchema);
  } else {
    // Any other format lands here, the empty default included. The object is still empty when
    // there was no root command, and cli_schema is then left unset.
    if (!object.empty()) out.cli_schema = std::move(object);
    out.yaml_test_schema = schema::YAMLTestSchemaJSON();
  }
  answer.output = std::move(out);
  return answer;
}

}  // namespace

// BindAnswerTool fits because the handler returns a TypedAnswer, whose error is kept apart from
// the output record, which has no error field.
std::span<const ToolBinding> schemaToolBindings() {
  static constexpr ToolBinding kBindings[] = {
      {"get_schema", protocol::BindAnswerTool<&handleGetSchema>},
  };
  return kBindings;
}

}  // namespace tamso::mcp
