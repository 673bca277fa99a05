// Renderers draw a program's view on the terminal. The inline renderer
// redraws the view in place below the cursor; others (a full-screen one) fit
// the same interface.
#pragma once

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
};

// Draws on fd at the cursor's line without the alternate screen: each redraw
// goes back to the first line of the previous view, rewrites every line and
// clears what is left below. Lines are cut to the terminal's width so that
// none wraps; lines are separated by "\r\n", as raw mode needs.
std::unique_ptr<Renderer> NewInlineRenderer(int fd);

}  // namespace tamso::platform::term
