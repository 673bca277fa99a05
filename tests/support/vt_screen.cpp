#include "support/vt_screen.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>

namespace tamso::harness {

VtScreen::VtScreen(int rows, int cols)
    : rows_(std::max(1, rows)),
      cols_(std::max(1, cols)),
      main_(rows_, std::vector<Cell>(cols_)),
      alt_(rows_, std::vector<Cell>(cols_)),
      bottom_(rows_ - 1) {}

void VtScreen::Resize(int rows, int cols) {
  rows_ = std::max(1, rows);
  cols_ = std::max(1, cols);
  for (Grid* g : {&main_, &alt_}) {
    g->resize(rows_);
    for (auto& line : *g)
      line.resize(cols_);
  }
  top_ = 0;
  bottom_ = rows_ - 1;
  ClampCursor();
}

std::vector<int> VtScreen::Params(const std::string& params, int count, int fallback) const {
  std::vector<int> out;
  size_t start = 0;
  while (start <= params.size()) {
    size_t end = params.find(';', start);
    if (end == std::string::npos) end = params.size();
    std::string piece = params.substr(start, end - start);
    out.push_back(piece.empty() ? fallback : std::atoi(piece.c_str()));
    start = end + 1;
  }
  while (static_cast<int>(out.size()) < count)
    out.push_back(fallback);
  return out;
}

void VtScreen::ClampCursor() {
  row_ = std::clamp(row_, 0, rows_ - 1);
  col_ = std::clamp(col_, 0, cols_ - 1);
}

void VtScreen::EraseCells(int row, int from, int to) {
  if (row < 0 || row >= rows_) return;
  auto& line = grid()[row];
  for (int c = std::max(0, from); c < std::min(to, cols_); ++c)
    line[c] = Cell{};
}

void VtScreen::ScrollUp(int top, int bottom, int n) {
  auto& g = grid();
  for (int i = 0; i < n; ++i) {
    g.erase(g.begin() + top);
    g.insert(g.begin() + bottom, std::vector<Cell>(cols_));
  }
}

void VtScreen::ScrollDown(int top, int bottom, int n) {
  auto& g = grid();
  for (int i = 0; i < n; ++i) {
    g.erase(g.begin() + bottom);
    g.insert(g.begin() + top, std::vector<Cell>(cols_));
  }
}

void VtScreen::LineFeed() {
  if (row_ == bottom_) {
    ScrollUp(top_, bottom_, 1);
  } else if (row_ < rows_ - 1) {
    ++row_;
  }
}

void VtScreen::ReverseIndex() {
  if (row_ == top_) {
    ScrollDown(top_, bottom_, 1);
  } else if (row_ > 0) {
    --row_;
  }
}

void VtScreen::Put(char32_t cp, std::string utf8) {
  int width = utf8proc_charwidth(static_cast<utf8proc_int32_t>(cp));
  if (width == 0 && cp >= 0x300) {
    // A combining mark joins the character before the cursor.
    int c = wrap_pending_ ? col_ : col_ - 1;
    if (c >= 0) grid()[row_][c].text += utf8;
    return;
  }
  width = std::clamp(width, 1, 2);
  if (wrap_pending_ && autowrap_) {
    col_ = 0;
    LineFeed();
  }
  wrap_pending_ = false;
  if (width == 2 && col_ == cols_ - 1) {
    if (!autowrap_) return;
    grid()[row_][col_] = Cell{};
    col_ = 0;
    LineFeed();
  }
  auto& line = grid()[row_];
  line[col_].text = std::move(utf8);
  if (width == 2) line[col_ + 1].text.clear();
  col_ += width;
  if (col_ >= cols_) {
    col_ = cols_ - 1;
    wrap_pending_ = autowrap_;
  }
}

void VtScreen::Control(char c) {
  switch (c) {
    case '\r':
      col_ = 0;
      wrap_pending_ = false;
      break;
    case '\n':
    case '\v':
    case '\f':
      LineFeed();
      wrap_pending_ = false;
      break;
    case '\b':
      if (col_ > 0) --col_;
      wrap_pending_ = false;
      break;
    case '\t':
      col_ = std::min(cols_ - 1, (col_ / 8 + 1) * 8);
      wrap_pending_ = false;
      break;
    default:
      break;
  }
}

void VtScreen::Esc(char c) {
  switch (c) {
    case '7':
      saved_row_ = row_;
      saved_col_ = col_;
      break;
    case '8':
      row_ = saved_row_;
      col_ = saved_col_;
      wrap_pending_ = false;
      ClampCursor();
      break;
    case 'M':
      ReverseIndex();
      break;
    case 'D':
      LineFeed();
      break;
    case 'E':
      col_ = 0;
      LineFeed();
      break;
    case 'c':
      *this = VtScreen(rows_, cols_);
      break;
    default:
      break;
  }
}

void VtScreen::Osc(const std::string& body) {
  size_t semi = body.find(';');
  std::string code = body.substr(0, semi);
  std::string rest = semi == std::string::npos ? "" : body.substr(semi + 1);
  if (code == "0" || code == "2") title_ = rest;
  if (rest == "?" && code == "10") replies_ += "\x1b]10;rgb:ffff/ffff/ffff\x1b\\";
  if (rest == "?" && code == "11") replies_ += "\x1b]11;rgb:0000/0000/0000\x1b\\";
}

void VtScreen::Csi(char final, const std::string& raw, char prefix) {
  std::string params;
  bool intermediate = false;
  for (char ch : raw) {
    if (ch >= 0x20 && ch <= 0x2f) {
      intermediate = true;
    } else {
      params.push_back(ch);
    }
  }
  if (intermediate) return;  // cursor style and the like
  auto p = Params(params, 2, 0);
  const int n = std::max(1, p[0]);
  if (prefix == '?') {
    if (final != 'h' && final != 'l') return;
    const bool on = final == 'h';
    for (int mode : Params(params, 1, 0)) {
      switch (mode) {
        case 25:
          cursor_visible_ = on;
          break;
        case 7:
          autowrap_ = on;
          break;
        case 47:
        case 1047:
        case 1049:
          if (on == alternate_) break;
          if (on) {
            saved_row_ = row_;
            saved_col_ = col_;
            alternate_ = true;
            alt_.assign(rows_, std::vector<Cell>(cols_));
          } else {
            alternate_ = false;
            row_ = saved_row_;
            col_ = saved_col_;
            ClampCursor();
          }
          break;
        default:
          break;
      }
    }
    return;
  }
  if (prefix == '>') {
    if (final == 'c') replies_ += "\x1b[>0;0;0c";
    return;
  }
  if (prefix != 0) return;
  switch (final) {
    case 'A':
      row_ = std::max(row_ >= top_ ? top_ : 0, row_ - n);
      break;
    case 'B':
      row_ = std::min(row_ <= bottom_ ? bottom_ : rows_ - 1, row_ + n);
      break;
    case 'C':
      col_ = std::min(cols_ - 1, col_ + n);
      break;
    case 'D':
      col_ = std::max(0, col_ - n);
      break;
    case 'E':
      row_ = std::min(rows_ - 1, row_ + n);
      col_ = 0;
      break;
    case 'F':
      row_ = std::max(0, row_ - n);
      col_ = 0;
      break;
    case 'G':
    case '`':
      col_ = n - 1;
      break;
    case 'd':
      row_ = n - 1;
      break;
    case 'H':
    case 'f':
      row_ = std::max(1, p[0]) - 1;
      col_ = std::max(1, p[1]) - 1;
      break;
    case 'J':
      if (p[0] == 0) {
        EraseCells(row_, col_, cols_);
        for (int r = row_ + 1; r < rows_; ++r)
          EraseCells(r, 0, cols_);
      } else if (p[0] == 1) {
        for (int r = 0; r < row_; ++r)
          EraseCells(r, 0, cols_);
        EraseCells(row_, 0, col_ + 1);
      } else {
        for (int r = 0; r < rows_; ++r)
          EraseCells(r, 0, cols_);
      }
      break;
    case 'K':
      if (p[0] == 0) {
        EraseCells(row_, col_, cols_);
      } else if (p[0] == 1) {
        EraseCells(row_, 0, col_ + 1);
      } else {
        EraseCells(row_, 0, cols_);
      }
      break;
    case 'X':
      EraseCells(row_, col_, col_ + n);
      break;
    case 'P': {
      auto& line = grid()[row_];
      int count = std::min(n, cols_ - col_);
      line.erase(line.begin() + col_, line.begin() + col_ + count);
      line.insert(line.end(), count, Cell{});
      break;
    }
    case '@': {
      auto& line = grid()[row_];
      int count = std::min(n, cols_ - col_);
      line.insert(line.begin() + col_, count, Cell{});
      line.resize(cols_);
      break;
    }
    case 'L':
      if (row_ >= top_ && row_ <= bottom_)
        ScrollDown(row_, bottom_, std::min(n, bottom_ - row_ + 1));
      col_ = 0;
      break;
    case 'M':
      if (row_ >= top_ && row_ <= bottom_) ScrollUp(row_, bottom_, std::min(n, bottom_ - row_ + 1));
      col_ = 0;
      break;
    case 'S':
      ScrollUp(top_, bottom_, std::min(n, bottom_ - top_ + 1));
      break;
    case 'T':
      ScrollDown(top_, bottom_, std::min(n, bottom_ - top_ + 1));
      break;
    case 'r': {
      int top = std::max(1, p[0]) - 1;
      int bottom = (p[1] == 0 ? rows_ : std::min(p[1], rows_)) - 1;
      if (top < bottom) {
        top_ = top;
        bottom_ = bottom;
      }
      row_ = 0;
      col_ = 0;
      break;
    }
    case 's':
      saved_row_ = row_;
      saved_col_ = col_;
      break;
    case 'u':
      row_ = saved_row_;
      col_ = saved_col_;
      break;
    case 'n':
      if (p[0] == 6) {
        replies_ += "\x1b[" + std::to_string(row_ + 1) + ";" + std::to_string(col_ + 1) + "R";
      } else if (p[0] == 5) {
        replies_ += "\x1b[0n";
      }
      break;
    case 'c':
      if (p[0] == 0) replies_ += "\x1b[?1;2c";
      break;
    default:  // SGR ("m") and everything else leave the text alone
      return;
  }
  wrap_pending_ = false;
  ClampCursor();
}

void VtScreen::Feed(std::string_view bytes) {
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    switch (mode_) {
      case Mode::kEscape:
        mode_ = Mode::kGround;
        if (ch == '[') {
          mode_ = Mode::kCsi;
          seq_.clear();
        } else if (ch == ']') {
          mode_ = Mode::kOsc;
          seq_.clear();
        } else if (ch == '(' || ch == ')' || ch == '*' || ch == '+') {
          mode_ = Mode::kCharset;
        } else {
          Esc(ch);
        }
        continue;
      case Mode::kCharset:
        mode_ = Mode::kGround;
        continue;
      case Mode::kCsi:
        if (byte >= 0x40 && byte <= 0x7e) {
          mode_ = Mode::kGround;
          char prefix = 0;
          std::string params = seq_;
          if (!params.empty() &&
              (params[0] == '?' || params[0] == '>' || params[0] == '<' || params[0] == '=')) {
            prefix = params[0];
            params.erase(0, 1);
          }
          Csi(ch, params, prefix);
        } else if (byte == 0x1b) {
          mode_ = Mode::kEscape;
        } else if (byte < 0x20) {
          Control(ch);
        } else {
          seq_.push_back(ch);
        }
        continue;
      case Mode::kOsc:
        if (byte == 0x07) {
          mode_ = Mode::kGround;
          Osc(seq_);
        } else if (byte == 0x1b) {
          mode_ = Mode::kOscEscape;
        } else {
          seq_.push_back(ch);
        }
        continue;
      case Mode::kOscEscape:
        mode_ = Mode::kGround;
        Osc(seq_);
        if (ch != '\\') Esc(ch);
        continue;
      case Mode::kGround:
        break;
    }
    if (utf8_left_ > 0) {
      if ((byte & 0xc0) == 0x80) {
        utf8_.push_back(ch);
        if (--utf8_left_ == 0) {
          utf8proc_int32_t cp = 0;
          utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(utf8_.data()),
                           static_cast<utf8proc_ssize_t>(utf8_.size()), &cp);
          Put(cp < 0 ? 0xfffd : static_cast<char32_t>(cp), utf8_);
        }
        continue;
      }
      utf8_left_ = 0;
      Put(0xfffd, "\xef\xbf\xbd");
    }
    if (byte == 0x1b) {
      mode_ = Mode::kEscape;
    } else if (byte < 0x20 || byte == 0x7f) {
      Control(ch);
    } else if (byte < 0x80) {
      Put(byte, std::string(1, ch));
    } else if ((byte & 0xe0) == 0xc0 || (byte & 0xf0) == 0xe0 || (byte & 0xf8) == 0xf0) {
      utf8_.assign(1, ch);
      utf8_left_ = (byte & 0xe0) == 0xc0 ? 1 : (byte & 0xf0) == 0xe0 ? 2 : 3;
    } else {
      Put(0xfffd, "\xef\xbf\xbd");
    }
  }
}

std::string VtScreen::Row(int row) const {
  if (row < 0 || row >= rows_) return {};
  std::string out;
  for (const auto& cell : grid()[row])
    out += cell.text;
  out.erase(out.find_last_not_of(' ') + 1);
  return out;
}

std::string VtScreen::Text() const {
  std::vector<std::string> lines;
  for (int r = 0; r < rows_; ++r)
    lines.push_back(Row(r));
  while (!lines.empty() && lines.back().empty())
    lines.pop_back();
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += lines[i];
  }
  return out;
}

bool VtScreen::Contains(std::string_view text) const {
  for (int r = 0; r < rows_; ++r) {
    if (Row(r).find(text) != std::string::npos) return true;
  }
  return false;
}

std::string VtScreen::TakeReplies() {
  std::string out;
  out.swap(replies_);
  return out;
}

std::string RenderScreen(std::string_view output, int rows, int cols) {
  VtScreen screen(rows, cols);
  screen.Feed(output);
  return screen.Text();
}

}  // namespace tamso::harness
