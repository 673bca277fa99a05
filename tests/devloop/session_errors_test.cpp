// What the dev loops read of session and worker errors.
#include "devloop/session_errors.h"

#include <gtest/gtest.h>

#include "base/context.h"
#include "base/error.h"
#include "device/worker_request.h"

namespace tamso::devloop {
namespace {

// Both checks take a pointer and answer false for null, so a caller may pass its error on without
// testing it first.
TEST(DevErrorTests, Table) {
  EXPECT_FALSE(isContextCanceledError(nullptr));
  EXPECT_TRUE(isContextCanceledError(&base::Canceled()));
  base::Error wrapped = base::Error::Wrap("install failed", base::Canceled());
  EXPECT_TRUE(isContextCanceledError(&wrapped));
  // No cancellation is wrapped here, so the match must also work on the message text, whatever its
  // case.
  base::Error text("upload: Context Canceled by peer");
  EXPECT_TRUE(isContextCanceledError(&text));
  base::Error other("deadline");
  EXPECT_FALSE(isContextCanceledError(&other));

  base::Error notFound =
      base::Error::Wrap("open", base::Error::Of(device::WorkerHTTPError{404, "/open_url ", ""}));
  // The stored route ends in a space and still matches, and the WorkerHTTPError is found beneath
  // the wrap.
  EXPECT_TRUE(isUnsupportedWorkerRoute(&notFound, "/open_url"));
  EXPECT_FALSE(isUnsupportedWorkerRoute(&notFound, "/launch"));
  base::Error busy = base::Error::Of(device::WorkerHTTPError{503, "/open_url", ""});
  EXPECT_FALSE(isUnsupportedWorkerRoute(&busy, "/open_url"));
  // Naming 404 and the route in the text is not enough: the match needs the typed error.
  base::Error plain("worker returned 404 on /open_url");
  EXPECT_FALSE(isUnsupportedWorkerRoute(&plain, "/open_url"));
  EXPECT_FALSE(isUnsupportedWorkerRoute(nullptr, "/open_url"));

  base::Error gone = base::Error::Wrap("stop", base::Error("no session at index 3"));
  EXPECT_TRUE(isNoSessionAtIndexError(&gone, 3));
  // The index must match too: text naming 3 does not satisfy 4.
  EXPECT_FALSE(isNoSessionAtIndexError(&gone, 4));
  EXPECT_FALSE(isNoSessionAtIndexError(nullptr, 3));
}

}  // namespace
}  // namespace tamso::devloop
