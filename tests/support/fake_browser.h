// A browser stand-in: an `xdg-open` (also `x-www-browser`, `www-browser`) for the
// front of PATH that records every address it is asked to open and, when told to,
// fetches loopback addresses with curl, following redirects, as a browser would on
// a sign-in page that sends it back to the program's loopback callback. It never
// fetches an address outside 127.0.0.1 / localhost.
//
//   harness::FakeBrowser browser(/*fetch=*/true);
//   svc.ServeBrowserSignIn({{"token", "tok"}, {"email", "a@b.c"}});
//   auto r = harness::RunTamso({.args = {"auth", "login"}, .service = &svc, .browser = &browser});
//   EXPECT_THAT(browser.Opened(), ElementsAre(HasSubstr("/cli/auth?")));
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "support/fake_service.h"
#include "support/temp_dirs.h"

namespace tamso::harness {

class FakeBrowser {
 public:
  explicit FakeBrowser(bool fetch = false);

  const std::string& bin_dir() const { return bin_dir_; }
  // bin_dir() in front of the current PATH.
  std::string PathValue() const;

  struct Fetch {
    int status = 0;         // final HTTP status; 0 when the fetch failed
    std::string final_url;  // address after redirects
    std::string url;        // address asked to open
  };

  std::vector<std::string> Opened() const;
  std::optional<std::string> WaitForOpened(
      std::chrono::milliseconds timeout = WaitDeadline()) const;
  std::vector<Fetch> Fetches() const;
  bool WaitForFetches(size_t count, std::chrono::milliseconds timeout = WaitDeadline()) const;

 private:
  std::vector<std::vector<std::string>> Lines() const;

  TempDir dir_;
  std::string bin_dir_;
  std::string log_;
};

}  // namespace tamso::harness
