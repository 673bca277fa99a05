// Beast's own UTF-8 check of text frames, which the program's build replaces:
// compiled apart under another name, for the differential test and fuzz
// target of the replacement.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace tamso::platform::ws {

class ReferenceUtf8Checker {
 public:
  ReferenceUtf8Checker();
  ~ReferenceUtf8Checker();
  bool write(const std::uint8_t* in, std::size_t size);
  bool finish();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamso::platform::ws
