/*
 * Turns libyaml's stream of events into node trees, one document per call of Next. Each call pulls
 * events until a document ends, keeping the collections still being built on a stack and attaching
 * each to its parent once it is complete. Between calls only the State survives: the parser's
 * position in the text, the end-of-stream flag and the first failure. The helpers above Next turn
 * libyaml's C strings, tags, styles and positions into the forms that nodes and error texts use.
 */
#include "platform/yaml/reader.h"

#include <yaml.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/yaml/resolve.h"

namespace tamso::platform::yaml {
namespace {

constexpr std::string_view kStandardPrefix = "tag:yaml.org,2002:";

// A tag with the standard prefix is shortened, so the prefix followed by int becomes "!!int"; a
// local tag such as "!thing" stays as it is. A null pointer, meaning no tag was written, gives an
// empty string.
std::string ShortTag(const yaml_char_t* tag) {
  if (tag == nullptr) return {};
  std::string_view t(reinterpret_cast<const char*>(tag));
  if (t.substr(0, kStandardPrefix.size()) == kStandardPrefix) {
    return "!!" + std::string(t.substr(kStandardPrefix.size()));
  }
  return std::string(t);
}

std::string Text(const yaml_char_t* s) {
  return s == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s));
}

std::string Place(size_t line, size_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// 1-based line and column (in characters) of a byte offset of the text.
std::string PlaceOfOffset(std::string_view text, size_t offset) {
  size_t line = 1, column = 1;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      ++line;
      column = 1;
    } else if ((c & 0xC0) != 0x80) {
      ++column;
    }
  }
  return Place(line, column);
}

Style ScalarStyle(yaml_scalar_style_t s) {
  switch (s) {
    case YAML_SINGLE_QUOTED_SCALAR_STYLE:
      return Style::SingleQuoted;
    case YAML_DOUBLE_QUOTED_SCALAR_STYLE:
      return Style::DoubleQuoted;
    case YAML_LITERAL_SCALAR_STYLE:
      return Style::Literal;
    case YAML_FOLDED_SCALAR_STYLE:
      return Style::Folded;
    default:
      return Style::Plain;
  }
}

}  // namespace

// Lives on the heap at a fixed address, which matters because libyaml stores a pointer to the
// parser inside the parser itself once a string input is set.
struct Reader::State {
  std::string_view text;
  yaml_parser_t parser;
  bool finished = false;  // end of stream seen
  std::optional<base::Error> failure;

  // Meaningful only right after yaml_parser_parse has failed, while the parser still holds the
  // error fields.
  base::Error ParserFailure() {
    std::string problem = parser.problem ? parser.problem : "unknown failure";
    std::string msg;
    switch (parser.error) {
      case YAML_MEMORY_ERROR:
        return base::Error("yaml: out of memory");
      case YAML_READER_ERROR:
        // Errors in decoding the input come with a byte offset and not a mark, so the place is
        // counted from the text.
        msg = "yaml: " + PlaceOfOffset(text, parser.problem_offset) + ": " + problem;
        break;
      default:
        msg = "yaml: " + Place(parser.problem_mark.line + 1, parser.problem_mark.column + 1) +
              ": " + problem;
        if (parser.context) {
          msg += " (" + std::string(parser.context) + " at " +
                 Place(parser.context_mark.line + 1, parser.context_mark.column + 1) + ")";
        }
        break;
    }
    return base::Error(msg);
  }
};

Reader::Reader(std::string_view text) : state_(std::make_unique<State>()) {
  state_->text = text;
  yaml_parser_initialize(&state_->parser);
  // Fixing the encoding before any parsing stops libyaml from choosing one by the byte order mark.
  yaml_parser_set_encoding(&state_->parser, YAML_UTF8_ENCODING);
  yaml_parser_set_input_string(&state_->parser, reinterpret_cast<const unsigned char*>(text.data()),
                               text.size());
}

Reader::~Reader() {
  yaml_parser_delete(&state_->parser);
}

base::Result<std::optional<Node>> Reader::Next() {
  State& st = *state_;
  // These two checks must come before the parser is called: after an error or the end of the
  // stream, libyaml reports success with YAML_NO_EVENT, and the loop below would never finish.
  if (st.failure) return *st.failure;
  if (st.finished) return std::optional<Node>();

  // Collections being built; the innermost is last.
  std::vector<Node> open;
  std::optional<Node> root;
  bool in_document = false;

  auto fail = [&](base::Error err) -> base::Result<std::optional<Node>> {
    st.failure = err;
    return err;
  };
  // Keys and values arrive as separate events in document order, so plain appending yields the
  // alternating children of a mapping.
  auto place_node = [&](Node node) {
    if (open.empty()) {
      root = std::move(node);
    } else {
      open.back().children.push_back(std::move(node));
    }
  };

  for (;;) {
    yaml_event_t event;
    if (!yaml_parser_parse(&st.parser, &event)) return fail(st.ParserFailure());
    // Frees the event's memory on each way out of the iteration, including the returns. Strings
    // must therefore be copied into the node before the iteration ends.
    struct EventGuard {
      yaml_event_t* e;
      ~EventGuard() { yaml_event_delete(e); }
    } guard{&event};

    Node node;
    node.line = static_cast<int>(event.start_mark.line + 1);
    node.column = static_cast<int>(event.start_mark.column + 1);

    switch (event.type) {
      case YAML_STREAM_START_EVENT:
      case YAML_NO_EVENT:
        break;
      case YAML_STREAM_END_EVENT:
        st.finished = true;
        return std::optional<Node>();
      case YAML_DOCUMENT_START_EVENT:
        in_document = true;
        break;
      case YAML_DOCUMENT_END_EVENT:
        // Returning here leaves the events of the next document unread for the next call.
        if (in_document && root) return std::optional<Node>(std::move(*root));
        break;
      case YAML_ALIAS_EVENT:
        node.kind = Kind::Alias;
        node.alias = Text(event.data.alias.anchor);
        place_node(std::move(node));
        break;
      case YAML_SCALAR_EVENT: {
        node.kind = Kind::Scalar;
        node.style = ScalarStyle(event.data.scalar.style);
        // The length is passed because a scalar may contain a zero byte (from "\0" in double
        // quotes), at which Text would stop.
        node.value.assign(reinterpret_cast<const char*>(event.data.scalar.value),
                          event.data.scalar.length);
        node.anchor = Text(event.data.scalar.anchor);
        node.written_tag = ShortTag(event.data.scalar.tag);
        // An explicit tag wins, then plain scalars are resolved by their text, and the rest is
        // text. So !!float 12 keeps its tag, a bare 12 goes through ResolvePlainTag, and both "12"
        // and ! 12 become "!!str".
        if (!node.written_tag.empty() && node.written_tag != "!") {
          node.tag = node.written_tag;
        } else if (node.style == Style::Plain && node.written_tag.empty()) {
          node.tag = std::string(ResolvePlainTag(node.value));
        } else {
          node.tag = std::string(kStrTag);
        }
        place_node(std::move(node));
        break;
      }
      case YAML_SEQUENCE_START_EVENT:
      case YAML_MAPPING_START_EVENT: {
        bool mapping = event.type == YAML_MAPPING_START_EVENT;
        // Tested before the push: with 999 collections open one more is accepted, with 1000 it is
        // refused. Scalars do not count.
        if (static_cast<int>(open.size()) >= kMaxDepth) {
          return fail(base::Error("yaml: " + Place(node.line, node.column) +
                                  ": collections nested deeper than " + std::to_string(kMaxDepth) +
                                  " levels"));
        }
        node.kind = mapping ? Kind::Mapping : Kind::Sequence;
        // event.data is a union, so only the member that belongs to the event's type may be read.
        const yaml_char_t* anchor =
            mapping ? event.data.mapping_start.anchor : event.data.sequence_start.anchor;
        const yaml_char_t* tag =
            mapping ? event.data.mapping_start.tag : event.data.sequence_start.tag;
        bool flow = mapping ? event.data.mapping_start.style == YAML_FLOW_MAPPING_STYLE
                            : event.data.sequence_start.style == YAML_FLOW_SEQUENCE_STYLE;
        node.style = flow ? Style::Flow : Style::Block;
        node.anchor = Text(anchor);
        node.written_tag = ShortTag(tag);
        if (!node.written_tag.empty() && node.written_tag != "!") {
          node.tag = node.written_tag;
        } else {
          node.tag = std::string(mapping ? kMapTag : kSeqTag);
        }
        open.push_back(std::move(node));
        break;
      }
      case YAML_SEQUENCE_END_EVENT:
      case YAML_MAPPING_END_EVENT: {
        // The collection must leave the stack before place_node runs, so that it lands in its
        // parent, or becomes the root when the stack is empty. libyaml pairs each end event with a
        // start, so open is not empty here.
        Node done = std::move(open.back());
        open.pop_back();
        place_node(std::move(done));
        break;
      }
    }
  }
}

}  // namespace tamso::platform::yaml
