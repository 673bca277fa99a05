// A small MCP server over standard input and output, built on the protocol
// layer alone, for the checks with the MCP SDK client and the round-trip
// benchmark. Its tools: "echo" (quick), "slow" (waits on its context, writes
// "cancelled" to $MCP_PEER_CANCEL_FILE when the call is cancelled, sends
// progress when asked), "nested" (nested records), "fail" (an error value)
// and "image" (an image content beside the output); one text resource. Echo
// of the text "stray" also prints a line to standard output, which the
// protocol's streams must keep away from the client.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/context.h"
#include "base/json/record.h"
#include "mcp/protocol/server.h"
#include "mcp/protocol/standard_streams.h"
#include "mcp/protocol/typed_tool.h"

namespace tamso::mcp_peer {
namespace protocol = mcp::protocol;

struct EchoInput {
  std::string text;
  // Anything below 1 still gives one pass of the echo loop, so 0 and -3 both answer the text once.
  int64_t repeat = 0;
};
TAMSO_JSON_RECORD(EchoInput) {
  field("text", &Self::text, "The text to answer");
  field("repeat", &Self::repeat, kOmitEmpty, "How many times to repeat it (default once)");
}

struct EchoOutput {
  std::string text;
  // Counts bytes, not characters: "é" in UTF-8 repeated 3 times gives 6.
  int64_t length = 0;
};
TAMSO_JSON_RECORD(EchoOutput) {
  field("text", &Self::text, "The text, repeated");
  field("length", &Self::length, "Its length in bytes");
}

struct SlowInput {
  // Zero, negative or left out all mean the 60 second wait.
  int64_t seconds = 0;
};
TAMSO_JSON_RECORD(SlowInput) {
  field("seconds", &Self::seconds, kOmitEmpty, "How long to wait at most (default 60)");
}

struct SlowOutput {
  // Read from the context once the wait is over; false means the time ran out first.
  bool cancelled = false;
};
TAMSO_JSON_RECORD(SlowOutput) {
  field("cancelled", &Self::cancelled, "Whether the call was cancelled");
}

struct Device {
  std::string name;
  std::string platform;
};
TAMSO_JSON_RECORD(Device) {
  field("name", &Self::name, "The device's name");
  field("platform", &Self::platform, "ios or android");
}

struct NestedInput {
  Device device;
  std::vector<std::string> tags;
  // Absent and 0 differ: without a limit all tags count, with 0 none do.
  std::optional<int64_t> limit;
};
TAMSO_JSON_RECORD(NestedInput) {
  field("device", &Self::device, "The device to describe");
  field("tags", &Self::tags, "Tags to count");
  field("limit", &Self::limit, kOptional, "At most this many tags");
}

struct NestedSummary {
  std::string name;
  int64_t tag_count = 0;
};
TAMSO_JSON_RECORD(NestedSummary) {
  field("name", &Self::name, "The device's name and platform");
  field("tag_count", &Self::tag_count, "Tags counted");
}

struct NestedOutput {
  NestedSummary summary;
  std::vector<Device> devices;
  // The "nested" tool leaves this unset, so its answers exercise the null case of a nullable
  // field.
  std::optional<std::string> note;
};
TAMSO_JSON_RECORD(NestedOutput) {
  field("summary", &Self::summary, "What was described");
  field("devices", &Self::devices, "The device, as a list");
  field("note", &Self::note, kNullable, "A note, null when there is none");
}

// For tools with nothing to take or answer: "fail" uses it both ways, "image" only as its input.
struct Empty {};
TAMSO_JSON_RECORD(Empty) {}

struct ImageOutput {
  std::string caption;
};
TAMSO_JSON_RECORD(ImageOutput) {
  field("caption", &Self::caption, "What the image shows");
}

// Called before Serve, so the tools and the resource are in place when the first request is read.
// The handlers capture nothing: a call works from its arguments alone, and what calls share is the
// process's standard output, its environment and the cancel file.
void Register(protocol::Server& server) {
  // The "stray" branch flushes at once, because buffered text could otherwise stay in the process
  // until after the answer and the check would prove nothing.
  protocol::AddTypedTool<EchoInput, EchoOutput>(
      server, {.name = "echo", .title = "Echo", .description = "Answers the text it is given."},
      [](const base::Context&, const protocol::CallRequest&, const EchoInput& in) {
        // A stray write to standard output must not reach the client.
        if (in.text == "stray") std::printf("stray output of the echo tool\n"), std::fflush(stdout);
        protocol::TypedAnswer<EchoOutput> a;
        // With text "ab" and repeat 3 this builds "ababab", and the length below becomes 6. The
        // template argument on max is needed because the literal 1 is an int and repeat is an
        // int64_t.
        for (int64_t i = 0; i < std::max<int64_t>(in.repeat, 1); ++i)
          a.output.text += in.text;
        a.output.length = static_cast<int64_t>(a.output.text.size());
        return a;
      });

  protocol::AddTypedTool<SlowInput, SlowOutput>(
      server, {.name = "slow", .description = "Waits until it is cancelled."},
      [](const base::Context& ctx, const protocol::CallRequest& req, const SlowInput& in) {
        // Sent before the wait starts, so a client that asked for progress can hear of the call
        // while it is still running.
        if (req.progress->wanted()) req.progress->Notify(0, 1, "waiting");
        auto seconds = in.seconds > 0 ? in.seconds : 60;
        (void)base::Sleep(ctx, std::chrono::seconds(seconds));
        protocol::TypedAnswer<SlowOutput> a;
        // The sleep's own result is dropped; the context decides, whatever ended the wait.
        a.output.cancelled = ctx.Done();
        if (a.output.cancelled) {
          // Without the variable the cancellation shows only in the answer, which a client that
          // has cancelled may no longer read.
          if (const char* path = std::getenv("MCP_PEER_CANCEL_FILE")) {
            // Written whole, then renamed: the check never reads it half made.
            std::string partial = std::string(path) + ".partial";
            // The unnamed stream is destroyed at the end of this statement, which flushes and
            // closes the file before the rename below.
            std::ofstream(partial) << "cancelled\n";
            // The partial file lies in the same directory as the target, so the rename stays
            // within one file system and replaces the target in one step.
            std::rename(partial.c_str(), path);
          }
        }
        return a;
      });

  protocol::AddTypedTool<NestedInput, NestedOutput>(
      server,
      {.name = "nested",
       .description = "Describes a device.",
       .annotations = {.title = "Describe a device", .read_only = true, .open_world = false}},
      [](const base::Context&, const protocol::CallRequest&, const NestedInput& in) {
        protocol::TypedAnswer<NestedOutput> a;
        a.output.summary.name = in.device.name + " (" + in.device.platform + ")";
        // The limit can only lower the count: 3 tags with limit 2 give 2, with limit 5 they give
        // 3. The tags themselves are not answered.
        size_t count = in.tags.size();
        if (in.limit && static_cast<size_t>(*in.limit) < count)
          count = static_cast<size_t>(*in.limit);
        a.output.summary.tag_count = static_cast<int64_t>(count);
        a.output.devices.push_back(in.device);
        return a;
      });

  protocol::AddTypedTool<Empty, Empty>(
      server, {.name = "fail", .description = "Always fails."},
      [](const base::Context&, const protocol::CallRequest&, const Empty&) {
        protocol::TypedAnswer<Empty> a;
        // A failure travels as a value in the answer; nothing is thrown, and the output keeps its
        // defaults.
        a.error = base::Error("the tool failed on purpose");
        return a;
      });

  protocol::AddTypedTool<Empty, ImageOutput>(
      server, {.name = "image", .description = "Answers a tiny image."},
      [](const base::Context&, const protocol::CallRequest&, const Empty&) {
        protocol::TypedAnswer<ImageOutput> a;
        // The image goes into the result's content and the caption into the typed output, so one
        // answer carries both.
        protocol::ToolResult r;
        r.content.push_back({.kind = protocol::Content::Kind::kImage,
                             .data = std::string("\x89PNG\r\n\x1a\n", 8),
                             .mime_type = "image/png"});
        a.result = std::move(r);
        a.output.caption = "eight bytes of a PNG header";
        return a;
      });

  server.AddResource(
      {.uri = "ui://peer/page.html",
       .name = "Peer page",
       .title = "The peer's page",
       .description = "A page that says hello.",
       .mime_type = "text/html"},
      [](const base::Context&,
         const std::string& uri) -> base::Result<std::vector<protocol::ResourceContents>> {
        // Answers with the URI it was asked for, so the contents match the request without
        // repeating the literal above.
        return std::vector<protocol::ResourceContents>{
            {.uri = uri, .mime_type = "text/html", .text = "<p>hello</p>"}};
      });
}

}  // namespace tamso::mcp_peer

int main() {
  tamso::mcp::protocol::Server server({"mcp-protocol-peer", "1.0.0"},
                                      "A peer for protocol checks.");
  tamso::mcp_peer::Register(server);
  // Must come before Serve, which needs the two descriptors it hands over. From here on errors go
  // to standard error, as standard output belongs to the protocol.
  auto streams = tamso::mcp::protocol::TakeStandardStreams();
  if (!streams.ok()) {
    std::fprintf(stderr, "mcp_protocol_peer: %s\n", streams.error().text().c_str());
    return 1;
  }
  // Its status is known only once serving has ended, and it decides the exit code: 0 after a clean
  // end, 1 with the reason on standard error.
  auto status = server.Serve(tamso::base::Background(), streams->in_fd, streams->out_fd);
  if (!status.ok()) {
    std::fprintf(stderr, "mcp_protocol_peer: %s\n", status.error().text().c_str());
    return 1;
  }
  return 0;
}
