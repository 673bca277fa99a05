/*
 * Provides a runLines that drops every message, for callers that must pass one but want no output.
 */
#include "execution/run_lines.h"

namespace tamso::execution {

namespace {

class discardLines final : public runLines {
 public:
  void StartSpinner(std::string_view) const override {}
  void StopSpinner() const override {}
  void Blank() const override {}
  void Banner(std::string_view) const override {}
  void Info(std::string_view) const override {}
  void Success(std::string_view) const override {}
  void Warning(std::string_view) const override {}
  void Error(std::string_view) const override {}
  void Link(std::string_view, std::string_view) const override {}
};

}  // namespace

const runLines& discardedRunLines() {
  // Built at the first call and shared by all callers, which is harmless as it holds no state.
  static const discardLines lines;
  return lines;
}

}  // namespace tamso::execution
