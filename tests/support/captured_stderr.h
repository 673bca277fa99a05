// What the output kit writes to the human-output stream (ui::StderrW) while a
// CapturedStderr lives: it takes the stream's place and puts standard error
// back when it goes.
//
//   harness::CapturedStderr err;
//   ui::PrintWarning("careful");
//   EXPECT_EQ(err.text(), "...");
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "ui/output.h"

namespace tamso::harness {

class CapturedStderr {
 public:
  CapturedStderr() : sink_(std::make_shared<Sink>()) { ui::SetStderrW(sink_); }
  ~CapturedStderr() { ui::SetStderrW(nullptr); }
  CapturedStderr(const CapturedStderr&) = delete;
  CapturedStderr& operator=(const CapturedStderr&) = delete;

  // Everything written so far.
  const std::string& text() const { return sink_->text; }

 private:
  struct Sink : ui::Writer {
    std::string text;
    base::Result<size_t> Write(std::string_view bytes) override {
      text += bytes;
      return bytes.size();
    }
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace tamso::harness
