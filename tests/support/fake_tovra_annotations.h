// Grounded annotation threads as the stand-in serves them for one app: the
// feedback list, members, threads and comments, anchor previews (by
// observation and by device session), thread creation with replays by
// client request id, status, severity and anchor changes, attachment
// declarations with their own signed upload addresses, observations with
// screenshot addresses, and the screenshot bytes behind them.
//
//   harness::FakeTovraAnnotations notes(svc, key, app_id);
//   notes.SetScreenshot(png_bytes, "image/png");
//   ... tamso tovra annotations create --app <app> --observation obs-1 ...
//   EXPECT_EQ(notes.Routes(), (std::vector<std::string>{"POST .../grounded-annotation-threads"}));
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "base/json/forward.h"
#include "support/fake_service.h"

namespace tamso::harness {

class FakeTovraAnnotations {
 public:
  static constexpr char kThreadID[] = "7a000000-0000-4000-8000-000000000001";
  static constexpr char kCommentID[] = "7c000000-0000-4000-8000-000000000001";
  static constexpr char kObservationID[] = "obs-1";
  static constexpr char kReceipt[] = "receipt-secret-0f3a";
  // The grounded point, in pixels of the screenshot.
  static constexpr int kPixelX = 40;
  static constexpr int kPixelY = 30;

  FakeTovraAnnotations(FakeService& svc, std::string api_key, std::string app_id);

  // The image behind every screenshot address (observation, thread, session
  // preview): GET /annotation-shots/{name}, without credentials.
  void SetScreenshot(std::string bytes, std::string content_type);
  std::string ScreenshotURL(const std::string& name) const;
  // The thread answers carry no screenshot_url (the preview then falls back
  // to the observation).
  void SetThreadScreenshotURL(std::string url);
  // The observation document's nested address key ("screenshot_url" or
  // "thumbnail_url"); empty: none.
  void SetObservationScreenshotKey(std::string key);
  // After `after` uploads that go through, the next `count` uploads to a
  // signed address are refused with `status`.
  void RefuseUploads(int count, int status, int after = 0);
  // The members the search returns (filtered by the query as a substring).
  void SetMembers(nlohmann::json members);
  // The next page cursor of the feedback list; empty for none.
  void SetNextCursor(std::string cursor);

  // "METHOD pattern" of each request that an annotation route answered, in
  // arrival order (uploads as "PUT /annotation-uploads/{id}").
  std::vector<std::string> Routes() const;
  // The uploaded bytes of an attachment id, "" when none arrived.
  std::string Uploaded(const std::string& attachment_id) const;

 private:
  struct State;
  FakeService& svc_;
  std::shared_ptr<State> state_;
};

// A solid-colour RGB PNG of the given size, written with zlib.
std::string SolidPNG(int width, int height, unsigned char r, unsigned char g, unsigned char b);

}  // namespace tamso::harness
