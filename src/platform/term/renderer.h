// Renderers draw a program's view on the terminal. The inline renderer
// redraws the view in place below the cursor; others (a full-screen one) fit
// the same interface.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace tamso::platform::term {

class Renderer {
 public:
  virtual ~Renderer() = default;
  // Before the first view.
  virtual void Start() = 0;
  // Draws the view when it differs from the last one drawn.
  virtual void Render(std::string_view view) = 0;
  // The terminal's width changed (0: unknown, lines are not cut).
  virtual void Resize(int width, int height) = 0;
  // Draws the final view and leaves the cursor below it (at the start of the
  // view's first line when the final view is empty).
  virtual void Stop(std::string_view final_view) = 0;
  // The screen was used by someone else (a child process): the next Render
  // draws everything again.
  virtual void Repaint() {}
};

// Draws on fd at the cursor's line without the alternate screen: each redraw
// goes back to the first line of the previous view, rewrites every line and
// clears what is left below. Lines are cut to the terminal's width so that
// none wraps; lines are separated by "\r\n", as raw mode needs.
std::unique_ptr<Renderer> NewInlineRenderer(int fd);

// Writes all of bytes to fd, retrying interrupted writes; gives up silently on
// another error (a closed terminal).
void WriteAllToFd(int fd, std::string_view bytes);

// Where a renderer's bytes go.
using RenderSink = std::function<void(std::string_view bytes)>;

// Draws the whole screen (the alternate screen, entered by the caller): each
// line of the view on its own row from the top, cut to the terminal's width,
// and no more lines than its height. A redraw rewrites only the rows whose
// text changed and clears rows the previous view had below the new one.
std::unique_ptr<Renderer> NewFullScreenRenderer(int fd);
std::unique_ptr<Renderer> NewFullScreenRenderer(RenderSink sink);

}  // namespace tamso::platform::term
