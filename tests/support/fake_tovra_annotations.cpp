/*
 * Answers annotation requests for one app from a single State that the route handlers and the
 * test's own calls share. The constructor registers the routes, and each handler logs its pattern
 * and answers while the State's mutex is held, so a setter takes effect from the next request on.
 * Requests change the thread's status, severity and version, while its anchor stays fixed. An
 * attachment takes three steps in order: a declaration hands out the id and upload address, a PUT
 * stores the bytes, and a complete call marks it ready. SolidPNG stands apart and encodes an
 * image.
 */
#include "support/fake_tovra_annotations.h"

#include <zlib.h>

#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>

namespace tamso::harness {

namespace {

using nlohmann::json;

constexpr char kAnnotationPrefix[] = "/api/v1/tovra/v2/";

json AnnotationAuthor() {
  return {{"user_id", "u-1"}, {"display_name", "Ana"}};
}

// Callers pick the version to show a comment's age: 1 inside a thread or as a new reply, 4 when
// read or deleted alone, 5 after an edit. Nothing is stored, so a read after an edit answers
// "First" again.
json AnnotationComment(const std::string& id, const std::string& body, int64_t version) {
  return {{"author", AnnotationAuthor()},
          {"body", body},
          {"created_at", "2026-03-01T09:05:07Z"},
          {"id", id},
          {"thread_id", FakeTovraAnnotations::kThreadID},
          {"version", version}};
}

// The three forms of the point must agree: 0.5 of the width 80 is pixel 40 (kPixelX) and 0.25 of
// the height 120 is pixel 30 (kPixelY). Change the size or the point only together with those
// constants.
json AnnotationGrounding() {
  return {{"evidence", {{"confidence", 0.9}, {"found", true}}},
          {"normalized_x", 0.5},
          {"normalized_y", 0.25},
          {"observation_id", FakeTovraAnnotations::kObservationID},
          {"pixel_x", FakeTovraAnnotations::kPixelX},
          {"pixel_y", FakeTovraAnnotations::kPixelY},
          {"screenshot_height", 120},
          {"screenshot_width", 80}};
}

// A PNG chunk is length, type, data and CRC. The length counts the data alone but the CRC covers
// type and data, so an empty IEND has length 0 and a CRC over its four letters. The type must have
// at least four characters.
void AppendPNGChunk(std::string& out, const char* type, const std::string& data) {
  // PNG stores integers with the high byte first, so 80 is written as 00 00 00 50 in hex.
  auto be32 = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
      out.push_back(static_cast<char>((v >> shift) & 0xFF));
  };
  be32(static_cast<uint32_t>(data.size()));
  std::string body = std::string(type, 4) + data;
  out += body;
  be32(static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()))));
}

}  // namespace

// Held by shared_ptr from both the fixture and its handlers. Whoever reads or writes a field must
// hold mu.
struct FakeTovraAnnotations::State {
  std::mutex mu;
  std::string app_id;
  std::string base;
  std::string image;
  std::string image_type = "image/png";
  std::string thread_screenshot_url;
  std::string observation_key = "screenshot_url";
  // Uploads still let through before refuse_uploads starts to count down.
  int refuse_after = 0;
  int refuse_uploads = 0;
  int refuse_status = 403;
  json members = json::array({{{"user_id", "u-1"}, {"display_name", "Ana"}},
                              {{"user_id", "u-22"}, {"display_name", "Bo"}}});
  std::string next_cursor;
  int64_t thread_version = 3;
  // Without a value the answers leave the severity key out instead of sending null.
  std::optional<std::string> severity = "issue";
  std::string status = "open";
  // Thread creation and replies share this set, so an id used for one counts as a replay in the
  // other.
  std::set<std::string> request_ids;
  std::map<std::string, std::string> uploads_by_client_id;  // client upload id -> attachment id
  std::set<std::string> completed;
  std::map<std::string, std::string> uploaded;
  int attachments = 0;
  std::vector<std::string> routes;

  // Reads the fields without locking; the handler that calls it already holds mu, and locking that
  // non-recursive mutex again would deadlock.
  json Thread() const {
    json t = {{"anchor",
               {{"observation_id", kObservationID},
                {"screenshot_height", 120},
                {"screenshot_width", 80},
                {"x", 0.5},
                {"y", 0.25}}},
              {"app_id", app_id},
              {"created_at", "2026-03-01T09:05:07Z"},
              {"created_by", AnnotationAuthor()},
              {"id", kThreadID},
              {"last_activity_at", "2026-03-01T09:05:07Z"},
              {"origin_surface", "tamso_cli"},
              {"status", status},
              {"version", thread_version},
              {"comments", json::array({AnnotationComment(kCommentID, "First", 1)})}};
    if (severity) t["severity"] = *severity;
    if (!thread_screenshot_url.empty()) t["screenshot_url"] = thread_screenshot_url;
    return t;
  }
};

FakeTovraAnnotations::FakeTovraAnnotations(FakeService& svc, std::string api_key,
                                           std::string app_id)
    : svc_(svc), state_(std::make_shared<State>()) {
  state_->app_id = std::move(app_id);
  // Read once here, so the service's address must be final before this object is built; the
  // screenshot and upload addresses in the answers start with it.
  state_->base = svc_.url();
  // Handlers capture this copy rather than the fixture, so the State lives on while any handler
  // still holds it.
  std::shared_ptr<State> st = state_;
  // Every route logs its pattern, then answers under the state's lock.
  auto on = [&](const std::string& method, const std::string& pattern,
                std::function<Reply(State&, const RecordedRequest&)> answer, bool authorized) {
    // One lock spans the log entry and the answer, so the order in the log is also the order in
    // which requests changed the State.
    Handler h = [st, method, pattern, answer](const RecordedRequest& r) {
      std::lock_guard<std::mutex> lock(st->mu);
      // The pattern is logged, not the requested path, so tests can compare routes without knowing
      // ids. A request that Authorized does not pass on to this handler leaves no entry.
      st->routes.push_back(method + " " + pattern);
      return answer(*st, r);
    };
    svc_.On(method, pattern, authorized ? Authorized(api_key, h) : h);
  };
  // The handlers do not compare {app} with app_id, so a request for another app gets the same
  // answers.
  const std::string apps = std::string(kAnnotationPrefix) + "apps/{app}/";

  on(
      "GET", std::string(kAnnotationPrefix) + "annotations/feedback",
      [](State& s, const RecordedRequest&) {
        // The two times carry different offsets but name the same moment: 10:05:07+01:00 is
        // 09:05:07Z. The preview text has outer spaces and a second line, which a client has to
        // cope with when it prints one row.
        json item = {{"anchor_x", 0.5},
                     {"anchor_y", 0.25},
                     {"app_id", s.app_id},
                     {"author", AnnotationAuthor()},
                     {"created_at", "2026-03-01T10:05:07+01:00"},
                     {"last_activity_at", "2026-03-01T09:05:07Z"},
                     {"observation_id", kObservationID},
                     {"origin_surface", "tamso_cli"},
                     {"preview_text", "  Button is clipped  \nsecond line"},
                     {"screenshot_height", 120},
                     {"screenshot_width", 80},
                     {"status", s.status},
                     {"thread_id", kThreadID},
                     {"version", s.thread_version}};
        if (s.severity) item["severity"] = *s.severity;
        // A second item without the optional keys, so one page covers both shapes. The open and
        // closed counts are constants and do not follow the thread's status.
        json plain = item;
        plain.erase("severity");
        plain.erase("preview_text");
        plain["thread_id"] = "7a000000-0000-4000-8000-000000000002";
        json page = {{"closed_count", 1}, {"items", json::array({item, plain})}, {"open_count", 2}};
        // The query is not looked at, so a client that follows the cursor gets this same page and
        // cursor again until the test clears it.
        if (!s.next_cursor.empty()) page["next_cursor"] = s.next_cursor;
        return Reply::Json(page);
      },
      true);
  on(
      "GET", "/api/v1/entity/orgs/members",
      [](State& s, const RecordedRequest& r) {
        json out = json::array();
        for (const json& m : s.members) {
          // With the default members, "u-2" finds u-22 alone, "u-" finds both, and an empty query
          // matches everyone. Members set by a test need a string user_id.
          if (m["user_id"].get<std::string>().find(r.Query("q")) != std::string::npos)
            out.push_back(m);
        }
        return Reply::Json({{"members", out}});
      },
      true);
  on(
      "GET", apps + "annotation-threads/{id}",
      [](State& s, const RecordedRequest&) {
        return Reply::Json({{"thread", s.Thread()}});
      },
      true);
  on(
      "GET", apps + "annotation-comments/{id}",
      [](State&, const RecordedRequest& r) {
        return Reply::Json(AnnotationComment(r.Param("id"), "First", 4));
      },
      true);
  on(
      "PATCH", apps + "annotation-comments/{id}",
      [](State&, const RecordedRequest& r) {
        json body = r.Json();
        return Reply::Json(AnnotationComment(r.Param("id"), body.value("body", "First"), 5));
      },
      true);
  on(
      "DELETE", apps + "annotation-comments/{id}",
      [](State&, const RecordedRequest& r) {
        json c = AnnotationComment(r.Param("id"), "First", 4);
        c["deleted"] = true;
        return Reply::Json(c);
      },
      true);
  on(
      "POST", apps + "observations/{obs}/annotation-anchor-preview",
      [](State&, const RecordedRequest&) { return Reply::Json(AnnotationGrounding()); }, true);
  // Serves both the observation and the session route, so a request id repeated across the two is
  // also a replay.
  auto create = [](State& s, const RecordedRequest& r) {
    const std::string id = r.Json().value("client_request_id", "");
    // insert reports false in second when the id was already there. A missing client_request_id is
    // read as "", so the second request without one counts as a replay.
    const bool replay = !s.request_ids.insert(id).second;
    json answer = {{"grounding", AnnotationGrounding()},
                   {"thread", s.Thread()},
                   {"tovra_url", "https://app.stand-in.invalid/t/1?a=<b>&c"}};
    if (replay) answer["idempotent_replay"] = true;
    return Reply::Json(answer);
  };
  on("POST", apps + "observations/{obs}/grounded-annotation-threads", create, true);
  on("POST", std::string(kAnnotationPrefix) + "sessions/{sid}/grounded-annotation-threads", create,
     true);
  on(
      "POST", std::string(kAnnotationPrefix) + "sessions/{sid}/annotation-anchor-preview",
      [](State& s, const RecordedRequest&) {
        // The session path names no app, so this answer adds the app id to the grounding, along
        // with the receipt and an image address.
        json g = AnnotationGrounding();
        g["app_id"] = s.app_id;
        g["preview_receipt"] = kReceipt;
        g["screenshot_url"] = s.base + "/annotation-shots/session.png?X-Signature=s1g";
        return Reply::Json(g);
      },
      true);
  on(
      "GET", apps + "observations/{obs}",
      [](State& s, const RecordedRequest& r) {
        json doc = {{"id", r.Param("obs")}, {"label", "Checkout"}};
        // The address needs both the query flag and a non-empty key. The key is used as the member
        // name, so "thumbnail_url" moves the address under that name inside media.
        if (r.Query("include_screenshots") == "true" && !s.observation_key.empty()) {
          doc["media"] =
              json::array({{{"kind", "frame"},
                            {s.observation_key,
                             s.base + "/annotation-shots/observation.png?X-Signature=s1g"}}});
        }
        return Reply::Json(doc);
      },
      true);
  on(
      "POST", apps + "annotation-threads/{id}/replies",
      [](State& s, const RecordedRequest& r) {
        const std::string id = r.Json().value("client_request_id", "");
        // The reply is echoed but not added to the thread, whose comments and version stay as they
        // were.
        json answer = {{"comment", AnnotationComment("7c000000-0000-4000-8000-000000000002",
                                                     r.Json().value("body", ""), 1)},
                       {"thread_last_activity_at", "2026-03-01T09:06:00Z"}};
        if (!s.request_ids.insert(id).second) answer["idempotent_replay"] = true;
        return Reply::Json(answer);
      },
      true);
  for (const char* action : {"resolve", "dismiss", "reopen"}) {
    // Copied into the handler, which runs long after this loop has ended.
    const std::string word = action;
    on(
        "POST", apps + "annotation-threads/{id}/" + word,
        [word](State& s, const RecordedRequest&) {
          s.status = word == "resolve" ? "resolved" : word == "dismiss" ? "dismissed" : "open";
          // Raised before Thread() is built, so the answer shows the new number: the first change
          // takes 3 to 4.
          ++s.thread_version;
          return Reply::Json({{"thread", s.Thread()}});
        },
        true);
  }
  on(
      "PATCH", apps + "annotation-threads/{id}/severity",
      [](State& s, const RecordedRequest& r) {
        json body = r.Json();
        // A body without the key clears the severity, and the thread then goes out without it.
        s.severity =
            body.contains("severity") ? std::optional<std::string>(body["severity"]) : std::nullopt;
        ++s.thread_version;
        return Reply::Json({{"thread", s.Thread()}});
      },
      true);
  on(
      "PATCH", apps + "annotation-threads/{id}/anchor",
      [](State& s, const RecordedRequest&) {
        ++s.thread_version;
        return Reply::Json({{"thread", s.Thread()}});
      },
      true);
  on(
      "POST", apps + "annotation-attachments/uploads",
      [](State& s, const RecordedRequest& r) {
        json body = r.Json();
        const std::string client_id = body.value("client_upload_id", "");
        // operator[] adds an empty entry for a new client id, and the reference lets the id made
        // below land in the map. Declaring the same client id again therefore returns the same
        // attachment id.
        std::string& id = s.uploads_by_client_id[client_id];
        if (id.empty()) {
          char buf[40];
          // The text is 24 fixed characters plus 12 digits, 36 in all, and fits the buffer with
          // its terminator. The first attachment ends in 000000000001.
          std::snprintf(buf, sizeof buf, "a7000000-0000-4000-8000-%012d", ++s.attachments);
          id = buf;
        }
        json attachment = {{"byte_size", body.value("byte_size", 0)},
                           {"content_type", body.value("content_type", "")},
                           {"filename", body.value("filename", "")},
                           {"id", id},
                           {"render_tier", "image"},
                           {"url", s.base + "/annotation-shots/" + id},
                           {"url_expires_at", "2026-03-01T10:00:00Z"}};
        // Bytes that arrived are not enough: until the complete call, a repeated declaration is
        // answered as pending with the upload address.
        if (s.completed.count(id) != 0) {
          return Reply::Json(
              {{"attachment", attachment}, {"attachment_id", id}, {"status", "ready"}});
        }
        return Reply::Json(
            {{"attachment_id", id},
             {"status", "pending"},
             {"upload_url", s.base + "/annotation-uploads/" + id + "?X-Signature=s1g"},
             {"upload_headers",
              {{"Content-Type", body.value("content_type", "")}, {"X-Upload-Token", "t-" + id}}}});
      },
      true);
  on(
      "PUT", "/annotation-uploads/{id}",
      [](State& s, const RecordedRequest& r) {
        // With RefuseUploads(2, 403, 1) the first PUT goes on, the next two get 403 and the fourth
        // goes on again. A refused PUT stores nothing.
        if (s.refuse_after > 0) {
          --s.refuse_after;
        } else if (s.refuse_uploads > 0) {
          --s.refuse_uploads;
          return Reply::Xml(s.refuse_status,
                            "<?xml version=\"1.0\"?><Error><Code>AccessDenied</Code></Error>");
        }
        // The client must send back the upload_headers from the declaration; for id X the token is
        // "t-X".
        if (r.Header("X-Upload-Token") != "t-" + r.Param("id")) return Reply::Status(400);
        s.uploaded[r.Param("id")] = r.body;
        return Reply::Status(200);
      },
      false);
  on(
      "POST", apps + "annotation-attachments/{id}/complete",
      [](State& s, const RecordedRequest& r) {
        const std::string id = r.Param("id");
        // Completing before the PUT gives 409, so an id in completed has bytes in uploaded.
        if (s.uploaded.count(id) == 0) return Reply::Error(409, "upload not received");
        s.completed.insert(id);
        // The size is that of the bytes received, whereas the declaration echoes the size the
        // client announced.
        return Reply::Json({{"byte_size", s.uploaded[id].size()},
                            {"content_type", "image/png"},
                            {"filename", "shot.png"},
                            {"id", id},
                            {"render_tier", "image"},
                            {"url", s.base + "/annotation-shots/" + id},
                            {"url_expires_at", "2026-03-01T10:00:00Z"}});
      },
      true);
  // The name and query are ignored, so all screenshot and attachment addresses give the same
  // image, or 404 while none is set.
  on(
      "GET", "/annotation-shots/{name}",
      [](State& s, const RecordedRequest&) {
        if (s.image.empty()) return Reply::Error(404, "no screenshot");
        return Reply::Text(s.image, 200, s.image_type);
      },
      false);
}

void FakeTovraAnnotations::SetScreenshot(std::string bytes, std::string content_type) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->image = std::move(bytes);
  state_->image_type = std::move(content_type);
}

std::string FakeTovraAnnotations::ScreenshotURL(const std::string& name) const {
  return svc_.url() + "/annotation-shots/" + name + "?X-Signature=s1g";
}

void FakeTovraAnnotations::SetThreadScreenshotURL(std::string url) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->thread_screenshot_url = std::move(url);
}

void FakeTovraAnnotations::SetObservationScreenshotKey(std::string key) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->observation_key = std::move(key);
}

// Replaces whatever is left of an earlier call, as the three fields are set together.
void FakeTovraAnnotations::RefuseUploads(int count, int status, int after) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->refuse_after = after;
  state_->refuse_uploads = count;
  state_->refuse_status = status;
}

void FakeTovraAnnotations::SetMembers(json members) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->members = std::move(members);
}

void FakeTovraAnnotations::SetNextCursor(std::string cursor) {
  std::lock_guard<std::mutex> lock(state_->mu);
  state_->next_cursor = std::move(cursor);
}

std::vector<std::string> FakeTovraAnnotations::Routes() const {
  std::lock_guard<std::mutex> lock(state_->mu);
  return state_->routes;
}

// Bytes show up right after the PUT, before the complete call. An empty upload looks the same as
// none.
std::string FakeTovraAnnotations::Uploaded(const std::string& attachment_id) const {
  std::lock_guard<std::mutex> lock(state_->mu);
  auto it = state_->uploaded.find(attachment_id);
  return it == state_->uploaded.end() ? "" : it->second;
}

// Each row is one filter byte plus three bytes per pixel, so 80 by 120 gives 120 * 241 = 28920
// bytes before compression. Both sizes must be at least 1, as PNG has no empty images.
std::string SolidPNG(int width, int height, unsigned char r, unsigned char g, unsigned char b) {
  std::string raw;
  raw.reserve(size_t(height) * (1 + size_t(width) * 3));
  for (int y = 0; y < height; ++y) {
    // Filter type 0: the row's bytes are stored unchanged.
    raw.push_back('\0');
    for (int x = 0; x < width; ++x) {
      raw.push_back(static_cast<char>(r));
      raw.push_back(static_cast<char>(g));
      raw.push_back(static_cast<char>(b));
    }
  }
  // compressBound gives the worst-case size; compress2 then sets size to the length written.
  // Without the resize below, leftover zero bytes would end up in the IDAT chunk.
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string deflated(size, '\0');
  compress2(reinterpret_cast<Bytef*>(deflated.data()), &size,
            reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()), 9);
  deflated.resize(size);
  std::string png("\x89PNG\r\n\x1a\n", 8);
  std::string ihdr;
  for (uint32_t v : {uint32_t(width), uint32_t(height)}) {
    for (int shift = 24; shift >= 0; shift -= 8)
      ihdr.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
  // The explicit length keeps the zero bytes, which would otherwise end the string early. With
  // width and height this makes the 13 bytes IHDR requires.
  ihdr += std::string("\x08\x02\x00\x00\x00", 5);  // 8-bit RGB
  AppendPNGChunk(png, "IHDR", ihdr);
  AppendPNGChunk(png, "IDAT", deflated);
  AppendPNGChunk(png, "IEND", "");
  return png;
}

}  // namespace tamso::harness
