/*
 * Text written to the streams collects in one pending buffer, and a transform rewrites each piece
 * on its way to the target. A line feed sends the lines completed so far, a flush sends what ends
 * in a whole character, and destruction sends the rest. The two factories differ only in the
 * transform: one strips controls, the other escapes them.
 */
#include "platform/term/control_free_stream.h"

#include <functional>
#include <ostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

#include "platform/term/control_text.h"

namespace tamso::platform::term {

namespace {

using Transform = std::function<std::string(std::string_view)>;

// No put area is set, so every write arrives through overflow or xsputn and pending_ is the only
// buffer here.
class ControlFreeBuf : public std::streambuf {
 public:
  ControlFreeBuf(std::ostream& target, Transform transform)
      : target_(target), transform_(std::move(transform)) {}
  ControlFreeBuf(const ControlFreeBuf&) = delete;
  ControlFreeBuf& operator=(const ControlFreeBuf&) = delete;
  ~ControlFreeBuf() override { (void)Emit(pending_.size()); }

 protected:
  int_type overflow(int_type c) override {
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    pending_ += traits_type::to_char_type(c);
    if (traits_type::to_char_type(c) == '\n' && !Emit(pending_.size())) return traits_type::eof();
    return c;
  }

  std::streamsize xsputn(const char* s, std::streamsize n) override {
    pending_.append(s, static_cast<size_t>(n));
    // With "a\nbc" pending, two bytes go on and "bc" waits.
    const size_t line_end = pending_.rfind('\n');
    if (line_end != std::string::npos && !Emit(line_end + 1)) return 0;
    return n;
  }

  int sync() override {
    // With "ab\xE2" pending, "ab" goes on and the lead byte stays for its continuation bytes.
    if (!Emit(CompleteUTF8Length(pending_))) return -1;
    target_.flush();
    return target_ ? 0 : -1;
  }

 private:
  // Passes the first n pending bytes on, transformed.
  bool Emit(size_t n) {
    if (n == 0) return static_cast<bool>(target_);
    const std::string text = transform_(std::string_view(pending_).substr(0, n));
    // Erased before the write, so a piece whose write fails is not sent again.
    pending_.erase(0, n);
    target_.write(text.data(), static_cast<std::streamsize>(text.size()));
    return static_cast<bool>(target_);
  }

  std::ostream& target_;
  Transform transform_;
  std::string pending_;
};

class ControlFreeStream : public std::ostream {
 public:
  ControlFreeStream(std::ostream& target, Transform transform)
      : std::ostream(nullptr), buf_(target, std::move(transform)) {
    // buf_ is constructed after the base, hence the null buffer above; setting it here also clears
    // the badbit that null left.
    rdbuf(&buf_);
  }
  ~ControlFreeStream() override { flush(); }

 private:
  ControlFreeBuf buf_;
};

}  // namespace

std::unique_ptr<std::ostream> NewControlFreeStream(std::ostream& target, KeepStyles keep) {
  return std::make_unique<ControlFreeStream>(
      target, [keep](std::string_view text) { return StripControls(text, keep); });
}

std::unique_ptr<std::ostream> NewControlEscapingStream(std::ostream& target) {
  // The escaper remembers across pieces whether it is inside a string; shared ownership keeps that
  // one state through copies of the std::function.
  auto escaper = std::make_shared<JSONControlEscaper>();
  return std::make_unique<ControlFreeStream>(
      target, [escaper](std::string_view text) { return escaper->Escape(text); });
}

}  // namespace tamso::platform::term
