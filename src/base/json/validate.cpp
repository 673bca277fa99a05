// The syntax check: a byte-at-a-time state machine that reports errors with
// the texts of Go's encoding/json scanner.
#include <string>
#include <vector>

#include "base/gotext.h"
#include "base/json/value.h"
#include "base/text.h"

namespace tamso::base::json {
namespace {

// What the bytes read so far allow next. The state covers the current token only; what encloses it
// is kept on the scanner's stack, so kEndValue needs the stack to decide which bytes may follow.
enum class State {
  kBeginValue,
  kBeginValueOrEmpty,
  kBeginStringOrEmpty,
  kBeginString,
  kEndValue,
  kEndTop,
  kInString,
  kInStringEsc,
  kInStringEscU,
  kInStringEscU1,
  kInStringEscU12,
  kInStringEscU123,
  kNeg,
  k1,
  k0,
  kDot,
  kDot0,
  kE,
  kESign,
  kE0,
  kT,
  kTr,
  kTru,
  kF,
  kFa,
  kFal,
  kFals,
  kN,
  kNu,
  kNul,
};

// The part of an open container being read. An object switches between key and value, which tells
// EndValue whether a colon or a comma is due.
enum class Container { kObjectKey, kObjectValue, kArray };

bool IsSpace(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool IsDigit(unsigned char c) {
  return c >= '0' && c <= '9';
}
bool IsHex(unsigned char c) {
  return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Go's quoteChar: the byte as a rune in single quotes.
std::string QuoteChar(unsigned char c) {
  // Both quote characters are written out by hand, since the general path below swaps the first
  // and last characters of the quoted text for single quotes.
  if (c == '\'') return "'\\''";
  if (c == '"') return "'\"'";
  std::string rune;
  text::AppendRune(rune, c);
  std::string q = Quote(rune);
  return "'" + q.substr(1, q.size() - 2) + "'";
}

// Takes a document byte by byte through Step, with PlainRun as a shortcut inside strings, and is
// finished by Eof. Once an error is recorded it stays, and the scanner accepts nothing more.
class Scanner {
 public:
  // Feeds one byte; false once an error is recorded.
  bool Step(unsigned char c) {
    // Counted before the byte is judged, so on an error the count includes the offending byte.
    ++bytes_;
    Dispatch(c);
    return error_.empty();
  }

  // Ends the input; false when the document is incomplete or wrong.
  bool Eof() {
    if (!error_.empty()) return false;
    if (end_top_) return true;
    // A number has no closing byte of its own, so a space is fed to end it: "12" is complete only
    // after this. The space can also cause the error, as in "1.", where it follows the decimal
    // point; in an open string it changes nothing and the input is reported as ended too soon. It
    // is not counted in bytes_.
    Dispatch(' ');
    if (end_top_ && error_.empty()) return true;
    if (error_.empty()) error_ = "unexpected end of JSON input";
    return false;
  }

  // Inside a string, the length of the run of plain bytes at the start of
  // rest: bytes that would leave the state as it is, taken at once.
  size_t PlainRun(std::string_view rest) {
    if (state_ != State::kInString) return 0;
    size_t n = 0;
    while (n < rest.size()) {
      const auto c = static_cast<unsigned char>(rest[n]);
      // The same three cases that kInString handles in Dispatch; the two must agree. Bytes from
      // 0x80 up pass without a UTF-8 check.
      if (c == '"' || c == '\\' || c < 0x20) break;
      ++n;
    }
    // Keeps error positions the same as if each byte had gone through Step.
    bytes_ += n;
    return n;
  }

  const std::string& error() const { return error_; }
  size_t bytes() const { return bytes_; }

 private:
  void Fail(unsigned char c, std::string_view context) {
    // With an error recorded, kEndTop ignores further bytes, so the first message is not
    // overwritten.
    state_ = State::kEndTop;
    error_ = "invalid character " + QuoteChar(c) + " " + std::string(context);
  }

  void Push(unsigned char c, Container kind) {
    stack_.push_back(kind);
    // A depth of exactly kMaxDepth is accepted; the next opening bracket fails. Callers set state_
    // before Push, because Fail must have the last word on it.
    if (stack_.size() > static_cast<size_t>(kMaxDepth)) Fail(c, "exceeded max depth");
  }

  void Dispatch(unsigned char c) {
    switch (state_) {
      case State::kBeginValueOrEmpty:
        if (IsSpace(c)) return;
        // Allowed only straight after '['. After a comma the state is kBeginValue, so "[1,]" fails
        // on the bracket.
        if (c == ']') return EndValue(c);
        return BeginValue(c);
      case State::kBeginValue:
        return BeginValue(c);
      case State::kBeginStringOrEmpty:
        if (IsSpace(c)) return;
        if (c == '}') {
          // The top still says kObjectKey, for which EndValue would demand a colon. Marking it as
          // a value lets the brace close the empty object.
          stack_.back() = Container::kObjectValue;
          return EndValue(c);
        }
        return BeginString(c);
      case State::kBeginString:
        return BeginString(c);
      case State::kEndValue:
        return EndValue(c);
      case State::kEndTop:
        if (error_.empty() && !IsSpace(c)) Fail(c, "after top-level value");
        return;
      case State::kInString:
        if (c == '"') {
          // The same for keys and values; EndValue tells them apart by the stack. A string at top
          // level completes the document only with the next byte or the space from Eof.
          state_ = State::kEndValue;
        } else if (c == '\\') {
          state_ = State::kInStringEsc;
        } else if (c < 0x20) {
          Fail(c, "in string literal");
        }
        return;
      case State::kInStringEsc:
        switch (c) {
          case 'b':
          case 'f':
          case 'n':
          case 'r':
          case 't':
          case '\\':
          case '/':
          case '"':
            state_ = State::kInString;
            return;
          case 'u':
            state_ = State::kInStringEscU;
            return;
        }
        return Fail(c, "in string escape code");
      case State::kInStringEscU:
      case State::kInStringEscU1:
      case State::kInStringEscU12:
      case State::kInStringEscU123:
        if (!IsHex(c)) return Fail(c, "in \\u hexadecimal character escape");
        state_ = state_ == State::kInStringEscU     ? State::kInStringEscU1
                 : state_ == State::kInStringEscU1  ? State::kInStringEscU12
                 : state_ == State::kInStringEscU12 ? State::kInStringEscU123
                                                    : State::kInString;
        return;
      case State::kNeg:
        if (c == '0') {
          state_ = State::k0;
        } else if (c >= '1' && c <= '9') {
          state_ = State::k1;
        } else {
          Fail(c, "in numeric literal");
        }
        return;
      case State::k1:
        if (IsDigit(c)) return;
        return Zero(c);
      case State::k0:
        // No digit may follow a leading zero: in "01" the 1 reaches EndValue and fails as a
        // character after the top-level value.
        return Zero(c);
      case State::kDot:
        if (IsDigit(c)) {
          state_ = State::kDot0;
          return;
        }
        return Fail(c, "after decimal point in numeric literal");
      case State::kDot0:
        if (IsDigit(c)) return;
        if (c == 'e' || c == 'E') {
          state_ = State::kE;
          return;
        }
        return EndValue(c);
      case State::kE:
        if (c == '+' || c == '-') {
          state_ = State::kESign;
          return;
        }
        // The sign is optional, so a digit may follow the e directly.
        return ESign(c);
      case State::kESign:
        return ESign(c);
      case State::kE0:
        if (IsDigit(c)) return;
        return EndValue(c);
      case State::kT:
        return Literal(c, 'r', State::kTr, "in literal true (expecting 'r')");
      case State::kTr:
        return Literal(c, 'u', State::kTru, "in literal true (expecting 'u')");
      case State::kTru:
        return Literal(c, 'e', State::kEndValue, "in literal true (expecting 'e')");
      case State::kF:
        return Literal(c, 'a', State::kFa, "in literal false (expecting 'a')");
      case State::kFa:
        return Literal(c, 'l', State::kFal, "in literal false (expecting 'l')");
      case State::kFal:
        return Literal(c, 's', State::kFals, "in literal false (expecting 's')");
      case State::kFals:
        return Literal(c, 'e', State::kEndValue, "in literal false (expecting 'e')");
      case State::kN:
        return Literal(c, 'u', State::kNu, "in literal null (expecting 'u')");
      case State::kNu:
        return Literal(c, 'l', State::kNul, "in literal null (expecting 'l')");
      case State::kNul:
        return Literal(c, 'l', State::kEndValue, "in literal null (expecting 'l')");
    }
  }

  // Leading white space leaves the state unchanged. Brackets open a container, while other
  // accepted bytes choose the token state that reads the rest.
  void BeginValue(unsigned char c) {
    if (IsSpace(c)) return;
    switch (c) {
      case '{':
        state_ = State::kBeginStringOrEmpty;
        return Push(c, Container::kObjectKey);
      case '[':
        state_ = State::kBeginValueOrEmpty;
        return Push(c, Container::kArray);
      case '"':
        state_ = State::kInString;
        return;
      case '-':
        state_ = State::kNeg;
        return;
      case '0':
        state_ = State::k0;
        return;
      case 't':
        state_ = State::kT;
        return;
      case 'f':
        state_ = State::kF;
        return;
      case 'n':
        state_ = State::kN;
        return;
    }
    if (c >= '1' && c <= '9') {
      state_ = State::k1;
      return;
    }
    Fail(c, "looking for beginning of value");
  }

  void BeginString(unsigned char c) {
    if (IsSpace(c)) return;
    if (c == '"') {
      state_ = State::kInString;
      return;
    }
    Fail(c, "looking for beginning of object key string");
  }

  // Handles the byte after a finished key or value. For a number, that byte is also what ends it:
  // in {"a":1} the closing brace ends the 1, then pops the object.
  void EndValue(unsigned char c) {
    if (stack_.empty()) {
      // Set before the check below, so that a stray byte as in "1 x" or "1x" is reported as
      // following a complete value.
      state_ = State::kEndTop;
      end_top_ = true;
      if (!IsSpace(c)) Fail(c, "after top-level value");
      return;
    }
    if (IsSpace(c)) {
      // Leaves the number states too. Without this, the 2 in "[1 2]" would be read as another
      // digit of the 1.
      state_ = State::kEndValue;
      return;
    }
    switch (stack_.back()) {
      case Container::kObjectKey:
        if (c == ':') {
          stack_.back() = Container::kObjectValue;
          state_ = State::kBeginValue;
          return;
        }
        return Fail(c, "after object key");
      case Container::kObjectValue:
        if (c == ',') {
          stack_.back() = Container::kObjectKey;
          state_ = State::kBeginString;
          return;
        }
        if (c == '}') return Pop();
        return Fail(c, "after object key:value pair");
      case Container::kArray:
        if (c == ',') {
          state_ = State::kBeginValue;
          return;
        }
        if (c == ']') return Pop();
        return Fail(c, "after array element");
    }
  }

  // The closed container is itself a finished value of the one around it. With none around it, the
  // document is complete at once, with no need for a further byte.
  void Pop() {
    stack_.pop_back();
    state_ = State::kEndValue;
    if (stack_.empty()) {
      state_ = State::kEndTop;
      end_top_ = true;
    }
  }

  // Continues after the integer part of a number. A byte that starts neither a fraction nor an
  // exponent belongs to what follows the number.
  void Zero(unsigned char c) {
    if (c == '.') {
      state_ = State::kDot;
    } else if (c == 'e' || c == 'E') {
      state_ = State::kE;
    } else {
      EndValue(c);
    }
  }

  void ESign(unsigned char c) {
    if (IsDigit(c)) {
      state_ = State::kE0;
      return;
    }
    Fail(c, "in exponent of numeric literal");
  }

  // Matches one letter of true, false or null; the last letter passes kEndValue as next.
  void Literal(unsigned char c, char want, State next, std::string_view context) {
    if (c != static_cast<unsigned char>(want)) return Fail(c, context);
    if (next == State::kEndValue) {
      state_ = State::kEndValue;
      // A literal that ends the top level ends the document.
      if (stack_.empty()) {
        state_ = State::kEndTop;
        end_top_ = true;
      }
      return;
    }
    state_ = next;
  }

  // A document may start with any kind of value, not just an object or array.
  State state_ = State::kBeginValue;
  // One entry per open container, innermost last; empty at top level.
  std::vector<Container> stack_;
  // Set once the top-level value is complete and not cleared by a later error, so Eof looks at
  // error_ first.
  bool end_top_ = false;
  std::string error_;
  size_t bytes_ = 0;
};

}  // namespace

// Empty text, or white space alone, fails in Eof as an unexpected end. For "[1,]" the error
// carries a count of 4, the bracket being the fourth byte.
Status Validate(std::string_view text) {
  Scanner scanner;
  for (size_t i = 0; i < text.size(); ++i) {
    i += scanner.PlainRun(text.substr(i));
    // The plain run may reach the end of the text inside an open string; there is then no byte to
    // step, and Eof reports the error.
    if (i == text.size()) break;
    if (!scanner.Step(static_cast<unsigned char>(text[i]))) {
      return Error::Of(SyntaxError{scanner.error(), scanner.bytes()});
    }
  }
  if (!scanner.Eof()) return Error::Of(SyntaxError{scanner.error(), scanner.bytes()});
  return Ok();
}

}  // namespace tamso::base::json
