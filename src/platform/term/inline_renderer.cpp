/*
 * Redraws a view in place by moving the cursor back up over the lines drawn before and writing
 * them anew. Render and Resize decide whether a redraw is needed, and Draw does it and records the
 * line count and view that the next one starts from. Start hides the cursor and Stop shows it
 * again, so the two belong in pairs.
 */
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/term/control_text.h"
#include "platform/term/renderer.h"
#include "platform/term/width.h"

namespace tamso::platform::term {
namespace {

class InlineRenderer : public Renderer {
 public:
  explicit InlineRenderer(int fd) : fd_(fd) {}

  void Start() override { WriteAllToFd(fd_, "\x1b[?25l"); }

  void Render(std::string_view view) override {
    if (drawn_once_ && view == last_) return;
    Draw(view);
  }

  void Resize(int width, int height) override {
    // The height plays no part here: only the width decides where lines are cut.
    if (width == width_) return;
    width_ = width;
    if (drawn_once_) Draw(std::string(last_));
  }

  void Stop(std::string_view final_view) override {
    if (!drawn_once_ || final_view != last_) Draw(final_view);
    std::string out;
    // The cursor rests on the last line drawn, so one line feed puts it below the view; an empty
    // view has no line to leave.
    if (lines_ > 0) out += "\r\n";
    out += "\x1b[?25h";
    WriteAllToFd(fd_, out);
  }

 private:
  void Draw(std::string_view given) {
    // The view may carry outside text: only the styles survive, no control of
    // it reaches the terminal.
    const std::string frame = FrameText(given);
    const std::string_view view = frame;
    std::vector<std::string_view> lines;
    // A final line feed counts as one more, empty line: "a\n" gives "a" and "".
    if (!view.empty()) {
      size_t start = 0;
      for (;;) {
        size_t nl = view.find('\n', start);
        if (nl == std::string_view::npos) {
          lines.push_back(view.substr(start));
          break;
        }
        lines.push_back(view.substr(start, nl - start));
        start = nl + 1;
      }
    }
    std::string out = "\r";
    // With three lines on screen the cursor goes up two. The move is left out for one line, since
    // terminals take a count of 0 as 1.
    if (lines_ > 1) out += "\x1b[" + std::to_string(lines_ - 1) + "A";
    for (size_t i = 0; i < lines.size(); ++i) {
      if (i > 0) out += "\r\n";
      std::string_view line = lines[i];
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      out += width_ > 0 ? Truncate(line, width_) : std::string(line);
      out += "\x1b[K";
    }
    out += "\x1b[J";
    WriteAllToFd(fd_, out);
    lines_ = static_cast<int>(lines.size());
    last_ = std::string(given);
    drawn_once_ = true;
  }

  int fd_;
  int width_ = 0;
  int lines_ = 0;  // lines of the view on screen; the cursor is on the last
  bool drawn_once_ = false;
  std::string last_;
};

}  // namespace

std::unique_ptr<Renderer> NewInlineRenderer(int fd) {
  return std::make_unique<InlineRenderer>(fd);
}

}  // namespace tamso::platform::term
