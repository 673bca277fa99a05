// Where an engine's lines go. The engines of the domain packages hand every
// line they show (banner, progress, warnings, status) to the sink their
// caller gives them; the front end decides where it goes and how it looks.
#pragma once

#include <fmt/core.h>

#include <string>
#include <string_view>
#include <utility>

namespace tamso::progress {

// Each method takes a finished message; the defaults drop it, so a sink
// keeps only the kinds it shows. Engines may call a sink from several
// threads at once.
class Sink {
 public:
  virtual ~Sink() = default;

  virtual void Println() {}
  virtual void PrintSuccess(std::string_view message) {}
  virtual void PrintWarning(std::string_view message) {}
  virtual void PrintInfo(std::string_view message) {}
  virtual void PrintDim(std::string_view message) {}
  // A failure the engine reports and carries on after.
  virtual void PrintError(std::string_view message) {}
  // Shown only when the user asked for debug output.
  virtual void PrintDebug(std::string_view message) {}
  // A labelled address.
  virtual void PrintLink(std::string_view label, std::string_view address) {}
  // The program's banner with its version.
  virtual void PrintBanner(std::string_view version) {}
  // Finished text for the error stream (its line feeds included), unstyled.
  virtual void PrintPlainError(std::string_view text) {}

  // A transient status line, until StopSpinner.
  virtual void StartSpinner(std::string_view message) {}
  virtual void StopSpinner() {}
  // The terminal enters (true) or leaves raw key mode.
  virtual void SetRawMode(bool enabled) {}
  // Shows an address in the user's browser, where the front end has one.
  virtual void OpenBrowser(std::string_view address) {}

#define TAMSO_PROGRESS_FORMATTED(Name)                                                            \
  template <class A, class... Args>                                                               \
  void Name(fmt::format_string<A, Args...> format, A&& a, Args&&... args) {                       \
    Name(std::string_view(fmt::format(format, std::forward<A>(a), std::forward<Args>(args)...))); \
  }
  TAMSO_PROGRESS_FORMATTED(PrintSuccess)
  TAMSO_PROGRESS_FORMATTED(PrintWarning)
  TAMSO_PROGRESS_FORMATTED(PrintInfo)
  TAMSO_PROGRESS_FORMATTED(PrintDim)
  TAMSO_PROGRESS_FORMATTED(PrintError)
  TAMSO_PROGRESS_FORMATTED(PrintDebug)
#undef TAMSO_PROGRESS_FORMATTED
};

// A sink that shows nothing.
Sink& Discard();

// The sink given, else Discard().
inline Sink& Or(Sink* sink) {
  return sink != nullptr ? *sink : Discard();
}

}  // namespace tamso::progress
