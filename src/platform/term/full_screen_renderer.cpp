/*
 * Turns a view into cursor moves and text that put each line on its own screen row, and hands them
 * to a sink in one call. Render cleans and splits the view, cuts the lines to the known size,
 * compares them with the rows kept from the last call and sends only what differs. Resize, Repaint
 * and Start draw nothing: they set a flag that makes the next Render clear the screen first.
 */
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/term/control_text.h"
#include "platform/term/renderer.h"
#include "platform/term/width.h"

namespace tamso::platform::term {

void WriteAllToFd(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // A write may take fewer bytes than asked, so the loop goes on with the rest.
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

namespace {

// An empty view has no lines; "a\nb\n" gives two and "a\n\nb" gives three, the middle one empty.
std::vector<std::string> SplitViewLines(std::string_view view) {
  std::vector<std::string> lines;
  if (view.empty()) return lines;
  size_t start = 0;
  for (;;) {
    size_t nl = view.find('\n', start);
    std::string_view line = view.substr(start, nl == std::string_view::npos ? nl : nl - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.emplace_back(line);
    if (nl == std::string_view::npos) break;
    start = nl + 1;
    if (start == view.size()) break;  // a final line feed ends the last line
  }
  return lines;
}

class FullScreenRenderer : public Renderer {
 public:
  explicit FullScreenRenderer(RenderSink sink) : sink_(std::move(sink)) {}

  void Start() override { full_ = true; }

  void Render(std::string_view view) override {
    // The frame may carry outside text: only the styles survive, no control
    // of it reaches the terminal.
    std::vector<std::string> lines = SplitViewLines(FrameText(view));
    if (height_ > 0 && static_cast<int>(lines.size()) > height_) lines.resize(height_);
    for (std::string& line : lines) {
      if (width_ > 0 && StringWidth(line) > width_) line = Truncate(line, width_);
      // Attributes never run past the end of a row into the cleared rest.
      if (line.find('\x1b') != std::string::npos) line += "\x1b[0m";
    }
    std::string out;
    if (full_) out += "\x1b[H\x1b[2J";
    for (size_t row = 0; row < lines.size(); ++row) {
      // With rows a, b, c on screen and a, x, c wanted, only row 2 is sent.
      if (!full_ && row < shown_.size() && shown_[row] == lines[row]) continue;
      out += "\x1b[" + std::to_string(row + 1) + ";1H";
      out += lines[row];
      // Erases what an older, longer text left to the right of the new one.
      out += "\x1b[K";
    }
    // After a full clear no old rows are left to erase.
    if (!full_) {
      for (size_t row = lines.size(); row < shown_.size(); ++row) {
        out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[K";
      }
    }
    full_ = false;
    shown_ = std::move(lines);
    if (!out.empty()) sink_(out);
  }

  void Resize(int width, int height) override {
    if (width == width_ && height == height_) return;
    width_ = width;
    height_ = height;
    // Rows cut for the old size can't be compared with the screen any more, so all are redrawn.
    full_ = true;
  }

  void Stop(std::string_view final_view) override { Render(final_view); }

  void Repaint() override { full_ = true; }

 private:
  RenderSink sink_;
  int width_ = 0;
  int height_ = 0;
  bool full_ = true;
  std::vector<std::string> shown_;  // the rows on screen, as written
};

}  // namespace

std::unique_ptr<Renderer> NewFullScreenRenderer(RenderSink sink) {
  return std::make_unique<FullScreenRenderer>(std::move(sink));
}

std::unique_ptr<Renderer> NewFullScreenRenderer(int fd) {
  return NewFullScreenRenderer([fd](std::string_view bytes) { WriteAllToFd(fd, bytes); });
}

}  // namespace tamso::platform::term
