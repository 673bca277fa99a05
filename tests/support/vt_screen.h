// A small VT100/xterm screen model: feed it what a program wrote to its terminal
// and read back the text on the screen and the cursor. It knows cursor moves,
// erasing, scrolling (with a scroll region), insert/delete of lines and
// characters, the alternate screen, autowrap and cell widths; colours and other
// attributes are parsed and dropped.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace tamso::harness {

class VtScreen {
 public:
  VtScreen(int rows = 24, int cols = 80);

  // Accepts output in any pieces (escape sequences and UTF-8 may be split).
  void Feed(std::string_view bytes);
  void Resize(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int cursor_row() const { return row_; }  // 0-based
  int cursor_col() const { return col_; }  // 0-based
  bool cursor_visible() const { return cursor_visible_; }
  bool alternate_screen() const { return alternate_; }
  std::string title() const { return title_; }

  // One row's text with trailing blanks removed.
  std::string Row(int row) const;
  // All rows joined by "\n", trailing blanks of each row and trailing empty rows removed.
  std::string Text() const;
  bool Contains(std::string_view text) const;
  // Answers to terminal queries seen so far (cursor position, device attributes),
  // to be written back to the program; cleared by the call.
  std::string TakeReplies();

 private:
  struct Cell {
    std::string text = " ";  // one character (UTF-8); empty for the right half of a wide one
  };
  using Grid = std::vector<std::vector<Cell>>;

  void Put(char32_t cp, std::string utf8);
  void Control(char c);
  void Csi(char final, const std::string& params, char prefix);
  void Osc(const std::string& body);
  void Esc(char c);
  void LineFeed();
  void ReverseIndex();
  void ScrollUp(int top, int bottom, int n);
  void ScrollDown(int top, int bottom, int n);
  void EraseCells(int row, int from, int to);  // [from, to)
  void ClampCursor();
  std::vector<int> Params(const std::string& params, int count, int fallback) const;

  int rows_;
  int cols_;
  Grid main_;
  Grid alt_;
  bool alternate_ = false;
  int row_ = 0;
  int col_ = 0;
  bool wrap_pending_ = false;
  bool autowrap_ = true;
  bool cursor_visible_ = true;
  int top_ = 0;
  int bottom_;
  int saved_row_ = 0;
  int saved_col_ = 0;
  std::string title_;
  std::string replies_;

  // parser state
  enum class Mode { kGround, kEscape, kCsi, kOsc, kOscEscape, kCharset } mode_ = Mode::kGround;
  std::string seq_;
  std::string utf8_;
  int utf8_left_ = 0;

  Grid& grid() { return alternate_ ? alt_ : main_; }
  const Grid& grid() const { return alternate_ ? alt_ : main_; }
};

// Renders raw terminal output on a fresh screen of the given size and returns its text.
std::string RenderScreen(std::string_view output, int rows = 24, int cols = 80);

}  // namespace tamso::harness
