// `schema`: the command tree and the YAML test format, machine-readable.
#include <iostream>

#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/json/value.h"
#include "cmd/kit/cmd.h"
#include "cmd/kit/commands.h"
#include "schema/cli_schema.h"
#include "schema/yaml_test_schema.h"

namespace tamso::cmd {

namespace {

// Prints the command tree together with the YAML test format, as JSON, Markdown or text for a
// language model. newSchemaCmd builds the command and names runSchema as its handler, which
// collects the command schema once and then branches on --format. The JSON branch joins both
// halves in a schemaDocument, while the other two write the YAML schema as text.
struct schemaDocument {
  schema::CLISchema cli_schema;
  base::json::Value yaml_test_schema;
};
TAMSO_JSON_RECORD(schemaDocument) {
  // These strings are the top-level keys of the JSON output, so renaming one breaks whatever reads
  // it.
  field("cli_schema", &Self::cli_schema);
  field("yaml_test_schema", &Self::yaml_test_schema);
}

base::Status runSchema(cli::Command& cmd, const std::vector<std::string>&) {
  // Starts from the root so that the schema covers the whole tree and not just this subcommand; a
  // command without a parent is its own root.
  cli::Command& root = cmd.HasParent() ? cmd.Root() : cmd;
  schema::CLISchema s = schema::GetCLISchema(root, resolvedVersion());
  std::string format = TAMSO_TRY(cmd.GetString("format"));
  std::ostream& out = std::cout;
  if (format == "json") {
    // Moving s is possible because this branch always returns, so the branches below never see the
    // emptied value.
    schemaDocument doc{.cli_schema = std::move(s),
                       .yaml_test_schema = schema::YAMLTestSchemaJSON()};
    // Encoded completely before anything is written, so a failure leaves no partial JSON on
    // standard output.
    auto text = base::json::Encode(doc, base::json::kIndented);
    if (!text.ok()) return base::Error::Wrap("failed to marshal schema", text.error());
    out << *text << std::flush;
    return base::Ok();
  }
  if (format == "markdown") {
    out << schema::ToMarkdown(s) << "\n---\n\n" << schema::YAMLTestSchema << "\n" << std::flush;
    return base::Ok();
  }
  if (format == "llm") {
    out << schema::ToLLMFormat(s, schema::YAMLTestSchema) << "\n" << std::flush;
    return base::Ok();
  }
  // The match is exact, so "JSON" is refused as well, with nothing printed to standard output.
  return base::Error("unknown format '" + format + "': must be json, markdown, or llm");
}

}  // namespace

std::unique_ptr<cli::Command> newSchemaCmd() {
  auto schema = std::make_unique<cli::Command>(cli::CommandSpec{
      .use = "schema",
      .short_help = "Output CLI schema for LLM/tooling integration",
      .long_help = "Output a machine-readable schema of all CLI commands.\n"
                   "\n"
                   "Looks at the program's own commands and prints structured documentation\n"
                   "that language models and other tools can use.\n"
                   "\n"
                   "FORMATS:\n"
                   "  json      Full JSON schema with commands, flags and examples (default)\n"
                   "  markdown  Markdown documentation for documentation sites\n"
                   "  llm       One file for a language model's context\n"
                   "\n"
                   "The schema holds all commands with their flags and examples, common\n"
                   "workflows, and the complete YAML test schema.\n"
                   "\n"
                   "EXAMPLES:\n"
                   "  tamso schema                    # JSON on standard output\n"
                   "  tamso schema --format markdown\n"
                   "  tamso schema --format llm\n"
                   "  tamso schema > cli-schema.json",
      .example = "  tamso schema\n"
                 "  tamso schema --format llm\n"
                 "  tamso schema --format markdown",
      .run = runSchema,
  });
  // The name must stay the same as the one runSchema passes to GetString. The default makes a
  // plain `tamso schema` take the JSON branch.
  schema->Flags().String("format", "json", "Output format: json, markdown, llm");
  return schema;
}

}  // namespace tamso::cmd
