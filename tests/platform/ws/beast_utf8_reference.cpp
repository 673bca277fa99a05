// Beast's utf8_checker as Boost ships it, renamed so that it links beside the
// program's replacement. Compiled outside unity batches: the renaming must
// not reach another source.
#include "beast_utf8_reference.h"

#define utf8_checker reference_utf8_checker
#define check_utf8 reference_check_utf8
#include <boost/beast/websocket/detail/utf8_checker.hpp>
#include <boost/beast/websocket/detail/utf8_checker.ipp>
#undef utf8_checker
#undef check_utf8

namespace tamso::platform::ws {

struct ReferenceUtf8Checker::Impl {
  boost::beast::websocket::detail::reference_utf8_checker checker;
};

ReferenceUtf8Checker::ReferenceUtf8Checker() : impl_(std::make_unique<Impl>()) {}
ReferenceUtf8Checker::~ReferenceUtf8Checker() = default;

bool ReferenceUtf8Checker::write(const std::uint8_t* in, std::size_t size) {
  return impl_->checker.write(in, size);
}

bool ReferenceUtf8Checker::finish() {
  return impl_->checker.finish();
}

}  // namespace tamso::platform::ws
