// The error code of an object-storage error document:
//   <?xml ...?><Error><Code>AccessDenied</Code><Message>...</Message></Error>
// The document must be well formed up to the end of its root element.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "api/storage.h"
#include "base/text.h"

namespace tamso::api {
namespace {

// Reads forward through a view it does not own, so the text must outlive the reader. It checks one
// token at a time; matching end tags to start tags is left to RootChildCode. After kError the
// position may stand inside a token, so a caller must stop there.
class XMLReader {
 public:
  explicit XMLReader(std::string_view text) : s_(text) {}

  enum class Kind { kStart, kEnd, kText, kOther, kEOF, kError };
  struct Token {
    Kind kind = Kind::kEOF;
    std::string name;  // qualified name of a start or end tag
    std::string text;  // decoded character data
    bool self_closing = false;
  };

  Token Next() {
    Token t;
    if (pos_ >= s_.size()) return t;
    if (s_[pos_] != '<') {
      size_t end = s_.find('<', pos_);
      if (end == std::string_view::npos) end = s_.size();
      auto text = Decode(s_.substr(pos_, end - pos_));
      pos_ = end;
      if (!text) return Error();
      t.kind = Kind::kText;
      t.text = std::move(*text);
      return t;
    }
    if (Starts("<?")) return Skip("?>");
    // Comments and CDATA are tested before the plain "<!" case, which they also match: that case
    // ends at the first ">", even one inside their content.
    if (Starts("<!--")) return Skip("-->");
    if (Starts("<![CDATA[")) {
      // Nine is the length of "<![CDATA[". The content is taken as it stands, so "&lt;" stays four
      // characters here.
      size_t end = s_.find("]]>", pos_ + 9);
      if (end == std::string_view::npos) return Error();
      t.kind = Kind::kText;
      t.text = std::string(s_.substr(pos_ + 9, end - pos_ - 9));
      pos_ = end + 3;
      return t;
    }
    if (Starts("<!")) return Skip(">");
    bool closing = Starts("</");
    pos_ += closing ? 2 : 1;
    t.name = Name();
    if (t.name.empty()) return Error();
    if (closing) {
      Space();
      if (!Eat('>')) return Error();
      t.kind = Kind::kEnd;
      return t;
    }
    // One round for each attribute, until ">" or "/>". Whitespace must stand before a name, so <a
    // b="1"c="2"> is an error. A self-closed element comes as one kStart with no kEnd after it.
    for (;;) {
      bool spaced = Space();
      if (Eat('>')) break;
      if (Starts("/>")) {
        pos_ += 2;
        t.self_closing = true;
        break;
      }
      if (!spaced) return Error();
      if (Name().empty()) return Error();
      Space();
      if (!Eat('=')) return Error();
      Space();
      if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\'')) return Error();
      char quote = s_[pos_++];
      size_t end = s_.find(quote, pos_);
      // The value is decoded only to check it, and the result is dropped. It ends at the same
      // quote that opened it, so "it's" in double quotes is one value.
      if (end == std::string_view::npos || !Decode(s_.substr(pos_, end - pos_))) return Error();
      pos_ = end + 1;
    }
    t.kind = Kind::kStart;
    return t;
  }

 private:
  Token Error() {
    Token t;
    t.kind = Kind::kError;
    return t;
  }
  Token Skip(std::string_view until) {
    size_t end = s_.find(until, pos_);
    if (end == std::string_view::npos) return Error();
    pos_ = end + until.size();
    Token t;
    t.kind = Kind::kOther;
    return t;
  }
  // Relies on pos_ never passing the end of s_: at the end substr gives an empty view, beyond it
  // substr would throw.
  bool Starts(std::string_view p) const { return s_.substr(pos_, p.size()) == p; }
  bool Eat(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  bool Space() {
    size_t start = pos_;
    while (pos_ < s_.size() &&
           (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r'))
      ++pos_;
    return pos_ > start;
  }
  // Gives "" and leaves pos_ alone when no name starts here, which Next treats as an error. Bytes
  // from 0x80 up are accepted, so a non-ASCII name is read whole.
  std::string Name() {
    size_t start = pos_;
    while (pos_ < s_.size()) {
      unsigned char c = static_cast<unsigned char>(s_[pos_]);
      bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                c == '_' || c == ':' || c == '.' || c == '-' || c >= 0x80;
      if (!ok) break;
      ++pos_;
    }
    return std::string(s_.substr(start, pos_ - start));
  }
  // Character data with the predefined and numeric references resolved.
  static std::optional<std::string> Decode(std::string_view raw) {
    if (!base::text::ValidUTF8(raw)) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '&') {
        out.push_back(raw[i]);
        continue;
      }
      size_t semi = raw.find(';', i);
      if (semi == std::string_view::npos) return std::nullopt;
      std::string_view ref = raw.substr(i + 1, semi - i - 1);
      if (ref == "lt") {
        out.push_back('<');
      } else if (ref == "gt") {
        out.push_back('>');
      } else if (ref == "amp") {
        out.push_back('&');
      } else if (ref == "apos") {
        out.push_back('\'');
      } else if (ref == "quot") {
        out.push_back('"');
      } else if (ref.size() > 1 && ref[0] == '#') {
        // Only a small x marks hexadecimal: "&#65;" and "&#x41;" both give "A", while "&#X41;"
        // fails at the X.
        bool hex = ref[1] == 'x';
        std::string_view digits = ref.substr(hex ? 2 : 1);
        if (digits.empty()) return std::nullopt;
        uint32_t cp = 0;
        for (char c : digits) {
          int v = (c >= '0' && c <= '9')          ? c - '0'
                  : hex && (c >= 'a' && c <= 'f') ? c - 'a' + 10
                  : hex && (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                                  : -1;
          // Testing cp before it is multiplied keeps it from wrapping: at most 0x10FFFF gets
          // through, and 0x10FFFF * 16 + 15 is 0x10FFFFF, well inside 32 bits. The test after the
          // loop catches what the last digit made too large.
          if (v < 0 || cp > 0x10FFFF) return std::nullopt;
          cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
        }
        if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
        base::text::AppendRune(out, static_cast<char32_t>(cp));
      } else {
        return std::nullopt;
      }
      i = semi;
    }
    return out;
  }

  std::string_view s_;
  size_t pos_ = 0;
};

// "x:Code" and "Code" both give "Code", so a namespace prefix does not hide the element.
std::string_view LocalName(std::string_view qualified) {
  size_t colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The text of the root element's child element Code; nothing when the
// document does not parse.
std::optional<std::string> RootChildCode(std::string_view body) {
  XMLReader reader(body);
  XMLReader::Token t;
  do {
    t = reader.Next();
    if (t.kind == XMLReader::Kind::kEOF || t.kind == XMLReader::Kind::kError) return std::nullopt;
    if (t.kind == XMLReader::Kind::kEnd) return std::nullopt;
  } while (t.kind != XMLReader::Kind::kStart);
  if (t.self_closing) return std::string();

  // The names of the elements not yet closed, root first, so the size is the depth. In
  // <Error><Code>AccessDenied</Code></Error>, Code starts at size 1 and makes it 2, its text is
  // taken at 2, and its end brings it back to 1, where code is set. The loop ends with the root;
  // nothing after it is read.
  std::vector<std::string> open = {t.name};
  std::string code;
  bool in_code = false;
  std::string captured;
  while (!open.empty()) {
    t = reader.Next();
    switch (t.kind) {
      case XMLReader::Kind::kEOF:
      case XMLReader::Kind::kError:
        return std::nullopt;
      case XMLReader::Kind::kStart:
        // Size 1 means a direct child of the root, so a Code deeper down is ignored. Of several,
        // the last one counts, and a self-closed one clears what came before.
        if (open.size() == 1 && LocalName(t.name) == "Code") {
          if (t.self_closing) {
            code.clear();
            break;
          }
          in_code = true;
          captured.clear();
        }
        if (!t.self_closing) open.push_back(t.name);
        break;
      case XMLReader::Kind::kEnd:
        if (t.name != open.back()) return std::nullopt;
        open.pop_back();
        if (in_code && open.size() == 1) {
          code = captured;
          in_code = false;
        }
        break;
      case XMLReader::Kind::kText:
        // Appended, because a comment or CDATA splits the text into several tokens. Text of an
        // element inside Code sits at size 3 and is left out.
        if (in_code && open.size() == 2) captured += t.text;
        break;
      case XMLReader::Kind::kOther:
        break;
    }
  }
  return code;
}

}  // namespace

std::string safeUploadProviderCode(std::string_view body) {
  std::optional<std::string> code = RootChildCode(body);
  if (!code) return "";
  std::string trimmed(base::text::TrimSpace(*code));
  // An unfit code is dropped whole, not shortened: "AccessDenied" passes, "Access Denied" fails on
  // its space. The 64 bytes are counted after trimming.
  if (trimmed.empty() || trimmed.size() > 64) return "";
  for (unsigned char c : trimmed) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
              c == '-' || c == '_' || c == '.';
    if (!ok) return "";
  }
  return trimmed;
}

}  // namespace tamso::api
