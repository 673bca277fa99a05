#include "execution/run_lines.h"

namespace tamso::execution {

namespace {

class discardLines final : public runLines {
 public:
  void StartSpinner(std::string_view) override {}
  void StopSpinner() override {}
  void Blank() override {}
  void Banner(std::string_view) override {}
  void Info(std::string_view) override {}
  void Success(std::string_view) override {}
  void Warning(std::string_view) override {}
  void Error(std::string_view) override {}
  void Link(std::string_view, std::string_view) override {}
};

}  // namespace

runLines& discardedRunLines() {
  static discardLines lines;
  return lines;
}

}  // namespace tamso::execution
