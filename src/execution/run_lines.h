// Where the wait of a run prints: the caller gives the lines (the commands a
// terminal's, a test a recorder). Each call gets a finished message.
#pragma once

#include <string_view>

namespace tamso::execution {

class runLines {
 public:
  virtual ~runLines() = default;
  virtual void StartSpinner(std::string_view message) const = 0;
  virtual void StopSpinner() const = 0;
  virtual void Blank() const = 0;
  virtual void Banner(std::string_view version) const = 0;
  virtual void Info(std::string_view message) const = 0;
  virtual void Success(std::string_view message) const = 0;
  virtual void Warning(std::string_view message) const = 0;
  virtual void Error(std::string_view message) const = 0;
  virtual void Link(std::string_view label, std::string_view address) const = 0;
};

// Lines that go nowhere.
const runLines& discardedRunLines();

}  // namespace tamso::execution
