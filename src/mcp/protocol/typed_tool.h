// Tools bound to input and output records: the schemas come from the
// records' field descriptors, the arguments are decoded into the input
// record, and the output record becomes the result's structured content
// (plus the same JSON as text content when the handler added none).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "base/json/codec.h"
#include "mcp/protocol/server.h"

namespace tamso::mcp::protocol {

template <class Out>
struct TypedAnswer {
  std::optional<ToolResult> result;  // content of the handler's own (images), or none
  Out output;
  std::optional<base::Error> error;  // a returned error value: isError text result
};

// The answer of a handler that gives its output or an error.
template <class Out>
TypedAnswer<Out> TypedAnswerOf(base::Result<Out> result) {
  TypedAnswer<Out> answer;
  if (result.ok()) {
    answer.output = std::move(*result);
  } else {
    answer.error = result.error();
  }
  return answer;
}

// The input schema of a record: its derived schema with the root typed as an
// object, every key not marked omit-when-empty required.
base::json::OrderedValue InputSchemaOf(base::json::OrderedValue record_schema);

// The invalid-params wire error of arguments that do not decode.
base::Error InvalidArguments(const base::Error& decode_failure);

// The protocol error of an output that does not encode ("marshaling output").
base::Error MarshalingOutputFailed(const base::Error& encode_failure);

// Builds the tool result of the handler contract from an encoded output: a
// handler's error becomes an isError result with its text (a WireError is
// returned as it is); otherwise the result (or a new one) gets the output as
// structured content, and as text content when it has no content yet.
base::Result<ToolResult> FinishTypedAnswer(std::optional<ToolResult> result,
                                           std::optional<base::Error> error,
                                           const std::string& output_json);

// What a typed handler came to, before it becomes a tool result.
struct TypedCallAnswer {
  std::optional<base::Error> decode_error;  // the arguments do not fit the input record
  std::optional<ToolResult> result;         // the handler's own result, if any
  std::optional<base::Error> error;         // the handler's returned error
  std::optional<base::Error> encode_error;  // the output does not encode
  std::string output_json;                  // the encoded output otherwise
};

// A typed handler over the JSON text of its arguments: decoded the way Go
// decodes (exact key, then any letter case; unknown keys ignored), with no
// schema check. What composite tools run for their actions.
struct TypedCall {
  std::function<TypedCallAnswer(const base::Context& ctx, const CallRequest& req)> run;
};

// The answer's texts through the tool's rewrite: the encoded output, the text
// contents of its own result, and a returned error's text (the error stays
// reachable as the cause).
void RewriteAnswer(const std::function<std::string(std::string_view)>& rewrite,
                   TypedCallAnswer& answer);

// The tool result of the handler contract for a typed call's answer.
base::Result<ToolResult> FinishTypedCall(TypedCallAnswer answer);

template <class In, class Out, class Fn>
void AddTypedTool(Server& server, ToolDef def, Fn handler) {
  def.input_schema =
      std::make_shared<const base::json::OrderedValue>(InputSchemaOf(base::json::SchemaFor<In>()));
  def.output_schema =
      std::make_shared<const base::json::OrderedValue>(base::json::SchemaFor<Out>());
  auto call = std::make_shared<TypedCall>();
  call->run = [handler = std::move(handler), rewrite = def.rewrite](
                  const base::Context& ctx, const CallRequest& req) -> TypedCallAnswer {
    TypedCallAnswer answer;
    In in{};
    if (auto s = base::json::DecodeInto(req.arguments, in); !s.ok()) {
      answer.decode_error = s.error();
      return answer;
    }
    TypedAnswer<Out> typed = handler(ctx, req, in);
    answer.result = std::move(typed.result);
    // A returned error drops the output unencoded.
    if (typed.error) {
      answer.error = std::move(typed.error);
    } else if (auto encoded = base::json::Encode(typed.output); !encoded.ok()) {
      answer.encode_error = encoded.error();
    } else {
      answer.output_json = std::move(*encoded);
    }
    if (rewrite) RewriteAnswer(*rewrite, answer);
    return answer;
  };
  std::string name = def.name;
  server.AddTool(std::move(def), [call](const base::Context& ctx, const CallRequest& req) {
    return FinishTypedCall(call->run(ctx, req));
  });
  server.SetTypedCall(name, std::move(call));
}

// A handler function of an object that outlives the protocol server (the MCP
// server), whose failures all sit in its output record.
template <class S, class In, class Out>
void AddRecordTool(Server& server, ToolDef def, S& self,
                   Out (*handler)(S&, const base::Context&, const In&)) {
  AddTypedTool<In, Out>(
      server, std::move(def),
      [&self, handler](const base::Context& ctx, const CallRequest&, const In& in) {
        return TypedAnswer<Out>{.output = handler(self, ctx, in)};
      });
}

// The same for a handler that also reads the call's request (its progress
// token, its metadata).
template <class S, class In, class Out>
void AddRecordTool(Server& server, ToolDef def, S& self,
                   Out (*handler)(S&, const base::Context&, const CallRequest*, const In&)) {
  AddTypedTool<In, Out>(
      server, std::move(def),
      [&self, handler](const base::Context& ctx, const CallRequest& req, const In& in) {
        return TypedAnswer<Out>{.output = handler(self, ctx, &req, in)};
      });
}

// The same for a handler of the service: the families of the object's
// connection are taken once per call (self.callFamilies()) and handed to the
// handler, so that all it validates and does goes out under one key.
template <class S, class F, class In, class Out>
void AddRecordTool(Server& server, ToolDef def, S& self,
                   Out (*handler)(S&, const F&, const base::Context&, const In&)) {
  AddTypedTool<In, Out>(
      server, std::move(def),
      [&self, handler](const base::Context& ctx, const CallRequest&, const In& in) {
        const auto families = self.callFamilies();
        return TypedAnswer<Out>{.output = handler(self, *families, ctx, in)};
      });
}

// The same for a handler that may also return an error value.
template <class S, class In, class Out>
void AddAnswerTool(Server& server, ToolDef def, S& self,
                   TypedAnswer<Out> (*handler)(S&, const base::Context&, const In&)) {
  AddTypedTool<In, Out>(server, std::move(def),
                        [&self, handler](const base::Context& ctx, const CallRequest&,
                                         const In& in) { return handler(self, ctx, in); });
}

// The same for a handler of the service that may also return an error value:
// the families are taken once per call, as for AddRecordTool's.
template <class S, class F, class In, class Out>
void AddAnswerTool(Server& server, ToolDef def, S& self,
                   TypedAnswer<Out> (*handler)(S&, const F&, const base::Context&, const In&)) {
  AddTypedTool<In, Out>(
      server, std::move(def),
      [&self, handler](const base::Context& ctx, const CallRequest&, const In& in) {
        const auto families = self.callFamilies();
        return handler(self, *families, ctx, in);
      });
}

// The object a handler function works on: the type of its first parameter.
template <class Fn>
struct HandlerSelf;
template <class R, class S, class... Args>
struct HandlerSelf<R (*)(S&, Args...)> {
  using type = S;
};

// AddRecordTool and AddAnswerTool of one handler as plain functions, so a
// table can name the binding of a tool: &BindRecordTool<&handleListBuilds>.
template <auto Handler>
void BindRecordTool(typename HandlerSelf<decltype(Handler)>::type& self, Server& server,
                    ToolDef& def) {
  AddRecordTool(server, std::move(def), self, Handler);
}
template <auto Handler>
void BindAnswerTool(typename HandlerSelf<decltype(Handler)>::type& self, Server& server,
                    ToolDef& def) {
  AddAnswerTool(server, std::move(def), self, Handler);
}

}  // namespace tamso::mcp::protocol
