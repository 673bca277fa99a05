#include "runinspect/network.h"

#include <re2/re2.h>

#include <algorithm>
#include <charconv>
#include <unordered_map>

#include "base/glob.h"
#include "base/json/codec.h"
#include "base/json/record.h"
#include "base/text.h"
#include "runinspect/device_state.h"

namespace tamso::runinspect {

TAMSO_JSON_RECORD_FIELDS(NetworkRequest) {
  field("url", &Self::url);
  field("method", &Self::method);
  field("status_code", &Self::status_code);
  field("start_time_s", &Self::start_time_s);
  field("video_relative_s", &Self::video_relative_s, kOmitEmpty);
  field("duration_ms", &Self::duration_ms);
  field("request_body_size", &Self::request_body_size);
  field("response_body_size", &Self::response_body_size);
  field("error", &Self::error, kOptional);
  field("request_headers", &Self::request_headers, kOptional);
  field("response_headers", &Self::response_headers, kOptional);
  field("request_body_preview", &Self::request_body_preview, kOptional);
  field("response_body_preview", &Self::response_body_preview, kOptional);
  field("request_body_truncated", &Self::request_body_truncated, kOmitEmpty);
  field("response_body_truncated", &Self::response_body_truncated, kOmitEmpty);
  field("is_auth", &Self::is_auth, kOmitEmpty);
}

TAMSO_JSON_RECORD_FIELDS(NetworkSummary) {
  field("total_requests", &Self::total_requests);
  field("failed_requests", &Self::failed_requests);
  field("total_duration_ms", &Self::total_duration_ms);
  field("total_response_bytes", &Self::total_response_bytes);
}

TAMSO_JSON_RECORD_FIELDS(NetworkCapture) {
  field("requests", &Self::requests);
  field("summary", &Self::summary);
}

namespace {

// One line of a live capture.
struct liveNetworkItem {
  std::string url;
  std::string method;
  int64_t status_code = 0;
  double start_time_s = 0;
  std::optional<double> video_relative_s;
  double duration_ms = 0;
  int64_t request_body_size = 0;
  int64_t response_body_size = 0;
  std::optional<std::string> error;
  bool is_auth = false;
};
TAMSO_JSON_RECORD(liveNetworkItem) {
  field("url", &Self::url);
  field("method", &Self::method);
  field("status_code", &Self::status_code);
  field("start_time_s", &Self::start_time_s);
  field("video_relative_s", &Self::video_relative_s, kOptional);
  field("duration_ms", &Self::duration_ms);
  field("request_body_size", &Self::request_body_size);
  field("response_body_size", &Self::response_body_size);
  field("error", &Self::error, kOptional);
  field("is_auth", &Self::is_auth);
}

// A small reader of JSON tokens, enough to look at the members of the
// first object without decoding their values.
class tokenReader {
 public:
  explicit tokenReader(std::string_view s) : s_(s) {}

  void skipSpace() {
    while (i_ < s_.size() &&
           (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n' || s_[i_] == '\r')) {
      ++i_;
    }
  }
  bool consume(char c) {
    skipSpace();
    if (i_ < s_.size() && s_[i_] == c) {
      ++i_;
      return true;
    }
    return false;
  }
  bool peek(char c) {
    skipSpace();
    return i_ < s_.size() && s_[i_] == c;
  }
  // A string token; its raw content (escapes kept) in out.
  bool readString(std::string_view& out) {
    skipSpace();
    if (i_ >= s_.size() || s_[i_] != '"') return false;
    size_t start = ++i_;
    while (i_ < s_.size()) {
      char c = s_[i_];
      if (c == '\\') {
        i_ += 2;
        continue;
      }
      if (static_cast<unsigned char>(c) < 0x20) return false;
      if (c == '"') {
        out = s_.substr(start, i_ - start);
        ++i_;
        return true;
      }
      ++i_;
    }
    return false;
  }
  // Skips one value; false on anything that is not JSON.
  bool skipValue(int depth = 0) {
    if (depth > base::json::kMaxDepth) return false;
    skipSpace();
    if (i_ >= s_.size()) return false;
    char c = s_[i_];
    if (c == '"') {
      std::string_view ignored;
      return readString(ignored);
    }
    if (c == '{') {
      ++i_;
      if (consume('}')) return true;
      do {
        std::string_view key;
        if (!readString(key) || !consume(':') || !skipValue(depth + 1)) return false;
      } while (consume(','));
      return consume('}');
    }
    if (c == '[') {
      ++i_;
      if (consume(']')) return true;
      do {
        if (!skipValue(depth + 1)) return false;
      } while (consume(','));
      return consume(']');
    }
    size_t start = i_;
    while (i_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[i_])) || s_[i_] == '-' ||
                              s_[i_] == '+' || s_[i_] == '.')) {
      ++i_;
    }
    std::string_view word = s_.substr(start, i_ - start);
    if (word == "true" || word == "false" || word == "null") return true;
    return !word.empty() && (word[0] == '-' || std::isdigit(static_cast<unsigned char>(word[0])));
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

}  // namespace

bool isAggregated(std::string_view bytes, std::string_view key) {
  tokenReader r(bytes);
  if (!r.consume('{')) return false;
  if (r.peek('}')) return false;
  do {
    std::string_view name;
    if (!r.readString(name) || !r.consume(':')) return false;
    if (name.find('\\') != std::string_view::npos) {
      auto decoded = base::json::Decode<std::string>("\"" + std::string(name) + "\"");
      if (decoded.ok() && *decoded == key) return true;
    } else if (name == key) {
      return true;
    }
    if (!r.skipValue()) return false;
  } while (r.consume(','));
  return false;
}

base::Status scanLiveJSONL(std::string_view bytes,
                           const std::function<void(std::string_view)>& visit) {
  base::Status scanned = scanLines(bytes, [&](std::string_view raw) {
    std::string_view line = base::text::TrimSpace(raw);
    if (!line.empty()) visit(line);
  });
  if (!scanned.ok()) return base::Error::Wrap("scan live jsonl", scanned.error());
  return base::Ok();
}

base::Result<NetworkCapture> ParseNetwork(std::string_view bytes) {
  return isAggregated(bytes, "requests") ? ParseNetworkCapture(bytes) : ParseLiveNetwork(bytes);
}

base::Result<NetworkCapture> ParseNetworkCapture(std::string_view bytes) {
  if (base::text::TrimSpace(bytes).empty()) return NetworkCapture{};
  NetworkCapture capture;
  if (auto s = base::json::DecodeInto(bytes, capture); !s.ok()) {
    return base::Error::Wrap("parse network capture", s.error());
  }
  return capture;
}

base::Result<NetworkCapture> ParseLiveNetwork(std::string_view bytes) {
  NetworkCapture capture;
  TAMSO_TRY(scanLiveJSONL(bytes, [&](std::string_view line) {
    liveNetworkItem item;
    if (!base::json::DecodeInto(line, item).ok()) return;
    NetworkRequest r;
    r.url = std::move(item.url);
    r.method = std::move(item.method);
    r.status_code = item.status_code;
    r.start_time_s = item.start_time_s;
    r.video_relative_s = item.video_relative_s.value_or(0);
    r.duration_ms = item.duration_ms;
    r.request_body_size = item.request_body_size;
    r.response_body_size = item.response_body_size;
    r.error = std::move(item.error);
    r.is_auth = item.is_auth;
    capture.requests.push_back(std::move(r));
  }));
  NetworkSummary& s = capture.summary;
  s.total_requests = static_cast<int64_t>(capture.requests.size());
  for (const NetworkRequest& r : capture.requests) {
    s.total_duration_ms += r.duration_ms;
    s.total_response_bytes += r.response_body_size;
    if (r.Failed()) ++s.failed_requests;
  }
  return capture;
}

std::vector<StatusMatcher> ParseStatuses(const std::vector<std::string>& texts) {
  std::vector<StatusMatcher> out;
  for (const std::string& text : texts) {
    size_t pos = 0;
    while (true) {
      size_t comma = text.find(',', pos);
      std::string part = base::text::ToLower(base::text::TrimSpace(std::string_view(text).substr(
          pos, comma == std::string::npos ? std::string::npos : comma - pos)));
      if (!part.empty()) {
        if (part.size() == 3 && part.substr(1) == "xx") {
          if (part[0] >= '1' && part[0] <= '5') out.push_back(StatusMatcher{0, part[0] - '0'});
        } else {
          int64_t n = 0;
          auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
          if (ec == std::errc() && ptr != part.data() && n > 0) out.push_back(StatusMatcher{n, 0});
        }
      }
      if (comma == std::string::npos) break;
      pos = comma + 1;
    }
  }
  return out;
}

bool StatusMatcher::Matches(int64_t code) const {
  if (Exact > 0) return code == Exact;
  return Bucket > 0 && code / 100 == Bucket;
}

std::string extractHost(std::string_view url) {
  size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return "";
  std::string_view rest = url.substr(scheme + 3);
  rest = rest.substr(0, rest.find('/'));
  size_t colon = rest.rfind(':');
  if (colon != std::string_view::npos && colon != 0 && rest.find('[') == std::string_view::npos) {
    rest = rest.substr(0, colon);
  }
  return base::text::ToLower(rest);
}

bool matchHost(std::string_view host, std::string_view pattern) {
  std::string p = base::text::ToLower(base::text::TrimSpace(pattern));
  if (p.empty()) return false;
  if (p.find_first_of("*?[") == std::string::npos) return host.find(p) != std::string_view::npos;
  auto matched = base::glob::Match(p, host);
  return matched.ok() && *matched;
}

bool NetworkFilter::matches(const NetworkRequest& r) const {
  if (FailedOnly && !r.Failed()) return false;
  if (SinceSeconds && r.start_time_s < *SinceSeconds) return false;
  if (UntilSeconds && r.start_time_s > *UntilSeconds) return false;
  if (!HostGlobs.empty()) {
    std::string host = extractHost(r.url);
    bool any = false;
    for (const std::string& g : HostGlobs) {
      if (matchHost(host, g)) {
        any = true;
        break;
      }
    }
    if (!any) return false;
  }
  if (!Statuses.empty()) {
    bool any = false;
    for (const StatusMatcher& m : Statuses)
      any = any || m.Matches(r.status_code);
    if (!any) return false;
  }
  if (Grep) {
    std::string text = r.url;
    if (r.request_body_preview) text += "\n" + *r.request_body_preview;
    if (r.response_body_preview) text += "\n" + *r.response_body_preview;
    if (!re2::RE2::PartialMatch(text, *Grep)) return false;
  }
  return true;
}

std::vector<NetworkRequest> NetworkFilter::Apply(
    const std::vector<NetworkRequest>& requests) const {
  std::vector<NetworkRequest> out;
  for (const NetworkRequest& r : requests) {
    if (matches(r)) out.push_back(r);
  }
  return out;
}

std::vector<HostRollup> RollupByHost(const std::vector<NetworkRequest>& requests) {
  std::unordered_map<std::string, HostRollup> by_host;
  for (const NetworkRequest& r : requests) {
    std::string host = extractHost(r.url);
    if (host.empty()) host = "(unknown)";
    HostRollup& h = by_host[host];
    h.Host = host;
    ++h.Count;
    if (r.Failed()) ++h.FailedCount;
    h.BytesIn += r.response_body_size;
    h.TotalDurationS += r.duration_ms / 1000;
  }
  std::vector<HostRollup> out;
  out.reserve(by_host.size());
  for (auto& [host, h] : by_host)
    out.push_back(std::move(h));
  std::sort(out.begin(), out.end(), [](const HostRollup& a, const HostRollup& b) {
    if (a.Count != b.Count) return a.Count > b.Count;
    return a.Host < b.Host;
  });
  return out;
}

}  // namespace tamso::runinspect
