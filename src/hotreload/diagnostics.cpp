/*
 * Probes a running dev server and its tunnel and turns each answer into a DiagnosticCheck whose
 * detail says what was seen. The repeating waits run such checks until all pass, the limit is over
 * or the context ends, and they return the last result along with the error. For Expo, the
 * manifest from waitForExpoManifestFetch is handed to the bundle prewarm, which takes the bundle
 * URL from it, so the manifest comes first. Checks without a context parameter run on the
 * background context: their own request limits end them, a cancel does not.
 */
#include "hotreload/diagnostics.h"

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <nlohmann/json.hpp>

#include "base/gotext.h"
#include "base/text.h"
#include "base/url.h"
#include "platform/http/http.h"

namespace tamso::hotreload {
namespace http = platform::http;
using nlohmann::json;

namespace {

using Clock = std::chrono::steady_clock;

// Rounds to the nearest millisecond, ties to the even one: 1.5 ms and 2.5 ms both give 2 ms.
base::Duration RoundMs(base::Duration d) {
  return std::chrono::round<std::chrono::milliseconds>(d);
}
std::string Dur(base::Duration d) {
  return base::FormatDuration(RoundMs(d));
}
std::string Since(Clock::time_point start) {
  return Dur(Clock::now() - start);
}
// Limits are printed unrounded, unlike measured times, so a message shows the exact value that was
// set.
std::string Limit(base::Duration d) {
  return base::FormatDuration(d);
}

// Removes every trailing slash, so that appending "/status" cannot give a double slash.
std::string TrimRightSlash(std::string s) {
  while (!s.empty() && s.back() == '/')
    s.pop_back();
  return s;
}

DiagnosticCheck Check(std::string name, bool passed, std::string detail) {
  return DiagnosticCheck{std::move(name), passed, std::move(detail)};
}

// An error used to stop reading an answer whose head says enough.
const base::Error& StopReading() {
  // One shared instance for the callbacks to return. It makes Stream end with an error on purpose,
  // so callers must look at the recorded status before they look at that error.
  static const base::Error err("stop reading");
  return err;
}

// The loop shared by the waits: attempts until one passes, the deadline
// passes (timeout_text) or the context ends.
template <class Attempt>
DiagnosticOutcome Repeat(const base::Context& ctx, base::Duration limit, base::Duration interval,
                         Attempt attempt,
                         const std::function<std::string(const DiagnosticResult&)>& timeout_text) {
  // The deadline is tested after an attempt, so there is at least one attempt even with a zero
  // limit. A running attempt is not cut off here, so the wait may exceed the limit by the length
  // of one attempt.
  auto deadline = Clock::now() + limit;
  for (;;) {
    DiagnosticResult result = attempt();
    if (result.AllPassed) return {result, {}};
    auto now = Clock::now();
    if (now >= deadline) return {result, base::Error(timeout_text(result))};
    // The last pause is cut to the time that is left: with an interval of 2 s and 500 ms to go it
    // sleeps 500 ms, then makes a final attempt.
    auto pause = std::min<base::Duration>(interval, deadline - now);
    // The context is looked at only here, between attempts; its error is returned with the last
    // result.
    if (auto st = base::Sleep(ctx, pause); !st.ok()) return {result, st};
  }
}

// Go's ResolveReference for the forms a Location header takes.
std::string ResolveReference(const base::url::URL& base_url, const std::string& location,
                             const base::url::URL& loc) {
  // A location with its own scheme is already complete. The order of the tests below matters,
  // since "//host/x" also starts with a single slash.
  if (!loc.scheme.empty()) return location;
  if (location.starts_with("//")) return base_url.scheme + ":" + location;
  std::string origin = base_url.scheme + "://" + base_url.host;
  if (location.starts_with("/")) return origin + location;
  // A bare query keeps the whole current path and replaces just the query.
  if (location.starts_with("?")) {
    return origin + (base_url.raw_path.empty() ? base_url.path : base_url.raw_path) + location;
  }
  std::string dir = base_url.raw_path.empty() ? base_url.path : base_url.raw_path;
  size_t slash = dir.rfind('/');
  // A relative location replaces the last path segment: "c" against /a/b gives /a/c. A base
  // without any slash in its path counts as "/".
  dir = slash == std::string::npos ? "/" : dir.substr(0, slash + 1);
  return origin + dir + location;
}

}  // namespace

// Two forms count as a timeout: a context deadline that passed and the HTTP client's own limit. A
// cancelled context does not.
bool isTimeoutError(const base::Error& err) {
  if (base::Is(err, base::DeadlineExceeded())) return true;
  if (const auto* te = base::As<http::TransportError>(err)) {
    return te->kind == http::ErrorKind::kTimeout;
  }
  return false;
}

// ---- the plain checks ----

DiagnosticCheck checkMetroHealth(int port, const DiagnosticLimits& limits) {
  http::Client client({.timeout = limits.HTTP});
  auto resp = client.Do(base::Background(),
                        http::Request{.url = fmt::format("http://127.0.0.1:{}/status", port)});
  // With no answer the detail is the transport error; with an answer other than 200 it is the
  // status.
  if (!resp.ok()) return Check("Metro health", false, resp.error().text());
  if (resp->status != 200)
    return Check("Metro health", false, fmt::format("status {}", resp->status));
  return Check("Metro health", true, "OK");
}

// Asks the local port directly for the upgrade, so comparing it with the tunnel check shows which
// side of the tunnel fails.
DiagnosticCheck checkLocalWebSocket(int port, const DiagnosticLimits& limits) {
  auto st =
      probeWebSocketUpgradePath(fmt::format("127.0.0.1:{}", port), false, "/hot", limits.HTTP);
  return st.ok() ? Check("Local WebSocket (/hot)", true, "OK")
                 : Check("Local WebSocket (/hot)", false, st.error().text());
}

DiagnosticCheck checkTunnelHTTP(const std::string& tunnel_url, const DiagnosticLimits& limits) {
  http::Client client({.timeout = limits.HTTP});
  auto start = Clock::now();
  // Stays empty until a response head arrives, which tells "no answer" apart from a read that was
  // stopped on purpose.
  std::optional<int> status;
  std::string took;
  auto st = client.Stream(base::Background(),
                          http::Request{.url = TrimRightSlash(tunnel_url) + "/status"},
                          {.on_response = [&](const http::Response& r) -> base::Status {
                             status = r.status;
                             // Taken at the head, so the reported duration leaves out the time
                             // spent ending the request.
                             took = Since(start);
                             return StopReading();
                           },
                           .on_data = [](std::string_view) -> base::Status { return {}; }});
  // st is consulted only without a status; once a head has arrived it holds just the deliberate
  // stop.
  if (!status) {
    return Check(
        "Tunnel HTTP", false,
        fmt::format("{} duration={}", st.ok() ? "no answer" : st.error().text(), Since(start)));
  }
  if (*status != 200) {
    return Check("Tunnel HTTP", false, fmt::format("status {} duration={}", *status, took));
  }
  return Check("Tunnel HTTP", true, "OK duration=" + took);
}

DiagnosticCheck checkTunnelWebSocket(const std::string& tunnel_url,
                                     const DiagnosticLimits& limits) {
  // The URL's scheme decides between a TLS and a plain connection; the comparison is exact, so the
  // scheme must be in lower case.
  auto st = probeWebSocketUpgradePath(tunnelHost(tunnel_url), tunnel_url.starts_with("https://"),
                                      "/hot", limits.HTTP);
  return st.ok() ? Check("Tunnel WebSocket", true, "OK")
                 : Check("Tunnel WebSocket", false, st.error().text());
}

DiagnosticCheck checkExpoDevtoolsWebSocket(const std::string& tunnel_url,
                                           const DiagnosticLimits& limits) {
  auto st = probeWebSocketUpgradePath(tunnelHost(tunnel_url), false, "/expo-dev-plugins/broadcast",
                                      limits.HTTP);
  return st.ok() ? Check("Expo devtools plugin WebSocket", true, "OK")
                 : Check("Expo devtools plugin WebSocket", false, st.error().text());
}

// ---- running checks ----

DiagnosticResult runDiagnosticChecks(int port, const std::string& tunnel_url,
                                     const std::vector<diagnosticCheckFunc>& checks) {
  // Runs every check even after one has failed, for a full report; waitForDiagnosticChecks stops
  // at the first failure instead. An empty list passes.
  DiagnosticResult result;
  result.AllPassed = true;
  for (const auto& check : checks) {
    result.Checks.push_back(check(port, tunnel_url));
    if (!result.Checks.back().Passed) result.AllPassed = false;
  }
  return result;
}

// Joins the failures as "name (detail)", for example "Metro health (status 500); Tunnel WebSocket
// (refused)". The fallback text appears when no check in the result failed.
std::string formatFailedChecks(const DiagnosticResult& result) {
  std::string out;
  for (const auto& c : result.Checks) {
    if (c.Passed) continue;
    if (!out.empty()) out += "; ";
    out += c.Name + " (" + c.Detail + ")";
  }
  return out.empty() ? "unknown failure" : out;
}

DiagnosticOutcome waitForDiagnosticChecks(const base::Context& ctx, int port,
                                          const std::string& tunnel_url, base::Duration limit,
                                          base::Duration interval, std::string_view label,
                                          const std::vector<diagnosticCheckFunc>& checks,
                                          const DiagnosticLimits&) {
  // Each attempt starts again from the first check and ends at the first failure. The result
  // therefore holds the passed checks plus at most one failed one, and later checks may be absent
  // from it.
  auto attempt = [&] {
    DiagnosticResult result;
    result.AllPassed = true;
    for (const auto& check : checks) {
      result.Checks.push_back(check(port, tunnel_url));
      if (!result.Checks.back().Passed) {
        result.AllPassed = false;
        break;
      }
    }
    return result;
  };
  return Repeat(ctx, limit, interval, attempt, [&](const DiagnosticResult& r) {
    return fmt::format("timed out after {} waiting for {}: {}", Limit(limit), label,
                       formatFailedChecks(r));
  });
}

// Gives one check the same outcome shape as the waits: an error exactly when the check failed,
// with the prefix in front of its name and detail.
DiagnosticOutcome diagnosticResultForSingleCheck(std::string_view prefix, DiagnosticCheck check) {
  DiagnosticResult result;
  result.AllPassed = check.Passed;
  result.Checks.push_back(std::move(check));
  if (result.AllPassed) return {result, {}};
  std::string text = fmt::format("{}: {}", prefix, formatFailedChecks(result));
  return {result, base::Error(text)};
}

DiagnosticOutcome WaitForMetroTunnel(const base::Context& ctx, int port,
                                     const std::string& tunnel_url, base::Duration limit,
                                     base::Duration interval, const DiagnosticLimits& limits) {
  // The lambdas hold limits by reference, which is fine because the wait runs them before it
  // returns. HTTP is tried first, so the WebSocket is not probed while the tunnel does not answer.
  return waitForDiagnosticChecks(
      ctx, port, tunnel_url, limit, interval, "Metro tunnel readiness",
      {[&](int, const std::string& t) { return checkTunnelHTTP(t, limits); },
       [&](int, const std::string& t) { return checkTunnelWebSocket(t, limits); }});
}

DiagnosticOutcome WaitForExpoMetroTransport(const base::Context& ctx, int port,
                                            const std::string& tunnel_url, base::Duration limit,
                                            base::Duration interval,
                                            const DiagnosticLimits& limits) {
  // The local server is checked before the tunnel, so a failure names the side that is down: a
  // dead Metro shows as "Metro health", not as a tunnel error.
  return waitForDiagnosticChecks(
      ctx, port, tunnel_url, limit, interval, "Expo relay transport readiness",
      {[&](int p, const std::string&) { return checkMetroHealth(p, limits); },
       [&](int, const std::string& t) { return checkTunnelHTTP(t, limits); }});
}

// ---- the manifest ----

namespace {

// The stage is "fetch" before a response head and "read" after it. A timeout changes the label:
// "fetch" becomes expo_manifest_headers and "read" becomes expo_manifest_body. Other errors give
// expo_manifest_fetch or expo_manifest_read.
std::string formatManifestRequestError(std::string_view stage, base::Duration limit,
                                       std::string_view platform, base::Duration took,
                                       const base::Error& err) {
  if (isTimeoutError(err)) {
    return fmt::format("{} platform={} timeout={} duration={} error={}",
                       stage == "read" ? "expo_manifest_body" : "expo_manifest_headers", platform,
                       Limit(limit), Dur(took), err.text());
  }
  return fmt::format("expo_manifest_{} platform={} duration={} error={}", stage, platform,
                     Dur(took), err.text());
}

// The string is the failure text, and an empty one means success. On failure the result carries
// the platform but a null Manifest, so test the text before using the manifest.
std::pair<expoManifestFetchResult, std::string> fetchExpoManifestForPlatform(
    const base::Context& ctx, const std::string& tunnel_url, std::string_view raw_platform,
    base::Duration limit) {
  std::string platform = normalizeExpoPlatform(raw_platform);
  expoManifestFetchResult none{nullptr, platform, {}};
  auto url = expoManifestURL(tunnel_url, platform);
  if (!url.ok()) return {none, "build request failed: " + url.error().text()};
  http::Request req{.url = *url};
  req.headers.Set("expo-platform", platform);
  req.headers.Set("Accept", "application/json");
  // Checked before the clock starts, so a request that cannot be built is not reported as a
  // network failure.
  if (auto st = http::Validate(req); !st.ok()) {
    return {none, "build request failed: " + st.error().text()};
  }
  // A redirect is not followed; it ends as expo_manifest_http_status with its 3xx code.
  http::Client client({.timeout = limit, .follow_redirects = false});
  auto start = Clock::now();
  std::optional<int> status;
  std::string content_type, body;
  bool too_large = false;
  auto st = client.Stream(ctx, std::move(req),
                          {.on_response = [&](const http::Response& r) -> base::Status {
                             status = r.status;
                             content_type = r.headers.Get("Content-Type");
                             // Only a 200 body is worth reading; any other status ends the
                             // transfer at the head.
                             return r.status == 200 ? base::Status() : StopReading();
                           },
                           .on_data = [&](std::string_view chunk) -> base::Status {
                             // Tested before the append, so the kept body never exceeds the limit.
                             // With a limit of 100 and 90 bytes stored, a chunk of 11 is refused,
                             // while one of 10 still fits.
                             if (body.size() + chunk.size() > expoManifestBodyLimit) {
                               too_large = true;
                               return base::Error(fmt::format(
                                   "manifest body is larger than {} bytes", expoManifestBodyLimit));
                             }
                             body.append(chunk);
                             return {};
                           }});
  if (!status) {
    return {none, formatManifestRequestError("fetch", limit, platform, Clock::now() - start,
                                             st.ok() ? base::Error("no answer") : st.error())};
  }
  // Must come before the test of st: for another status st holds the deliberate stop and would be
  // misread as a failed body.
  if (*status != 200) {
    return {none, fmt::format("expo_manifest_http_status platform={} status={} duration={}",
                              platform, *status, Since(start))};
  }
  // Here the head was a 200, so the error belongs to the body: a timeout, a broken transfer or the
  // size limit.
  if (!st.ok()) {
    return {none,
            formatManifestRequestError("read", limit, platform, Clock::now() - start, st.error())};
  }
  (void)too_large;
  // Measured before parsing, so the duration covers the network alone.
  auto took = RoundMs(Clock::now() - start);
  std::string error;
  auto doc = std::make_shared<json>();
  try {
    *doc = json::parse(body);
    if (!doc->is_object())
      error = std::string("cannot decode a JSON ") + doc->type_name() + " as an object";
  } catch (const json::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    std::string trimmed(base::text::TrimSpace(body));
    // Enough of the body to recognise, say, an HTML error page, without filling the message with
    // the whole answer.
    if (trimmed.size() > 120) trimmed.resize(120);
    return {none, fmt::format("expo_manifest_parse platform={} duration={} content_type={} "
                              "body_prefix={} error={}",
                              platform, base::FormatDuration(took), base::Quote(content_type),
                              base::Quote(trimmed), error)};
  }
  return {expoManifestFetchResult{std::move(doc), platform, took}, ""};
}

}  // namespace

std::pair<expoManifestFetchResult, DiagnosticCheck> checkExpoManifestContractForPlatformWithTimeout(
    const base::Context& ctx, int port, const std::string& tunnel_url, std::string_view platform,
    base::Duration limit) {
  // Zero or a negative limit selects the default.
  if (limit <= base::Duration::zero()) limit = expoManifestHTTPTimeout;
  auto [fetch, failure] = fetchExpoManifestForPlatform(ctx, tunnel_url, platform, limit);
  // Returns before Manifest is dereferenced below; after a failed fetch it is null.
  if (!failure.empty()) return {fetch, Check("Manifest URLs", false, failure)};
  auto contract = validateExpoManifestContract(*fetch.Manifest, tunnel_url, port);
  std::string took = base::FormatDuration(fetch.Duration);
  if (contract.Passed) {
    return {fetch, Check("Manifest URLs", true,
                         fmt::format("OK platform={} duration={} variant={}", fetch.Platform, took,
                                     contract.Variant))};
  }
  // The contract's stage leads the text, in the place where fetch failures have their
  // expo_manifest label.
  return {fetch, Check("Manifest URLs", false,
                       fmt::format("{} platform={} duration={} {}", contract.Stage, fetch.Platform,
                                   took, contract.Detail))};
}

ManifestFetchOutcome waitForExpoManifestFetch(const base::Context& ctx, int port,
                                              const std::string& tunnel_url, base::Duration limit,
                                              base::Duration interval, std::string_view platform) {
  expoManifestFetchResult last;
  auto attempt = [&] {
    auto [fetch, check] = checkExpoManifestContractForPlatformWithTimeout(
        ctx, port, tunnel_url, platform, expoManifestHTTPTimeout);
    // Kept outside the result so the caller gets the manifest of the latest attempt. After a
    // success that is the one that passed; after a failed fetch its Manifest is null.
    last = fetch;
    DiagnosticResult result;
    result.AllPassed = check.Passed;
    result.Checks.push_back(std::move(check));
    return result;
  };
  auto [result, err] = Repeat(ctx, limit, interval, attempt, [&](const DiagnosticResult& r) {
    return fmt::format("timed out after {} waiting for Expo manifest readiness: {}", Limit(limit),
                       formatFailedChecks(r));
  });
  return {last, result, err};
}

// A single attempt on the background context with local port 0; the fetched manifest is dropped
// and only the check is kept.
DiagnosticCheck checkManifestURLsForPlatform(const std::string& tunnel_url,
                                             std::string_view platform) {
  return checkExpoManifestContractForPlatformWithTimeout(base::Background(), 0, tunnel_url,
                                                         platform, expoManifestHTTPTimeout)
      .second;
}

// ---- the bundle ----

namespace {

// Returns the reason for a failure. An empty return means success, and only then is resolved set.
std::string resolveBundleRedirectURL(const std::string& current, const http::Headers& headers,
                                     std::string& resolved) {
  std::string location(base::text::TrimSpace(headers.Get("Location")));
  if (location.empty()) return "missing Location header";
  auto cur = base::url::Parse(current);
  if (!cur.ok()) return "current bundle URL is invalid: " + cur.error().text();
  auto loc = base::url::Parse(location);
  if (!loc.ok()) return "Location header is invalid: " + loc.error().text();
  // Location may be relative, so it is resolved against the URL that sent it, not against the
  // first one of the chain.
  resolved = ResolveReference(*cur, location, *loc);
  return "";
}

DiagnosticCheck requestExpoBundleComplete(const base::Context& parent,
                                          const std::string& bundle_url,
                                          const std::string& platform,
                                          const std::string& expected_host, int local_port,
                                          base::Duration limit) {
  // One deadline for the whole chain of redirects and the body. A limit on the client would apply
  // to each request anew, so two redirects could triple the wait.
  auto [ctx, cancel] = base::WithTimeout(parent, limit);
  // The function has many returns; the guard ends the context on each of them.
  struct CancelOnExit {
    base::CancelFunc fn;
    ~CancelOnExit() { fn(); }
  } guard{cancel};
  http::Client client({.timeout = base::Duration::zero(), .follow_redirects = false});
  auto start = Clock::now();
  std::string current(base::text::TrimSpace(bundle_url));
  int redirects = 0;
  auto fail = [](std::string detail) { return Check("Bundle prewarm", false, std::move(detail)); };
  for (;;) {
    std::string path = bundleRequestPath(current);
    // Runs for the first URL and again for each redirect target, so no request goes to a URL that
    // breaks the contract.
    if (auto reason = validateExpoBundleURLCandidate(current, expected_host, local_port, platform);
        !reason.empty()) {
      return fail(
          fmt::format("bundle_url_contract platform={} path={} {}", platform, path, reason));
    }
    http::Request req{.url = current};
    req.headers.Set("expo-platform", platform);
    req.headers.Set("Accept", "multipart/mixed");
    if (auto st = http::Validate(req); !st.ok()) {
      return fail(fmt::format("bundle_url_contract platform={} path={} error={}", platform, path,
                              st.error().text()));
    }
    std::optional<int> status;
    http::Headers headers;
    base::Duration ttfb{0};
    int64_t bytes = 0;
    auto st =
        client.Stream(ctx, std::move(req),
                      {.on_response = [&](const http::Response& r) -> base::Status {
                         status = r.status;
                         headers = r.headers;
                         // start is not reset on a redirect, so this time includes the earlier
                         // hops.
                         ttfb = Clock::now() - start;
                         return r.status >= 200 && r.status <= 299 ? base::Status() : StopReading();
                       },
                       .on_data = [&](std::string_view chunk) -> base::Status {
                         // The body is counted and not kept, since a bundle can be large and only
                         // its complete arrival matters.
                         bytes += static_cast<int64_t>(chunk.size());
                         return {};
                       }});
    if (!status) {
      // A stream that ended well but never gave a head still needs an error text.
      base::Error err = st.ok() ? base::Error("no answer") : st.error();
      // Any end of the context, a cancel by the parent included, is labelled bundle_headers; other
      // transport errors are bundle_fetch.
      return fail(fmt::format("{} platform={} timeout={} ttfb={} path={} error={}",
                              isTimeoutError(err) || ctx.Err() ? "bundle_headers" : "bundle_fetch",
                              platform, Limit(limit), Since(start), path, err.text()));
    }
    std::string ttfb_text = Dur(ttfb);
    if (*status >= 300 && *status <= 399) {
      std::string next;
      std::string reason = resolveBundleRedirectURL(current, headers, next);
      if (reason.empty()) {
        // Checked here as well as at the top of the loop, so that a bad target is reported as a
        // redirect fault with the status and path of the answer that sent it.
        reason = validateExpoBundleURLCandidate(next, expected_host, local_port, platform);
      }
      if (!reason.empty()) {
        return fail(fmt::format("bundle_redirect_url platform={} status={} ttfb={} path={} {}",
                                platform, *status, ttfb_text, path, reason));
      }
      // Two redirects are followed and a third fails: the first raises the count from 0 to 1, the
      // second to 2, and the next 3xx ends here.
      if (redirects == 2) {
        return fail(fmt::format(
            "bundle_redirect_url platform={} status={} ttfb={} path={} too many redirects",
            platform, *status, ttfb_text, path));
      }
      ++redirects;
      current = next;
      continue;
    }
    // Also before the test of st, which holds the deliberate stop for these statuses.
    if (*status < 200 || *status > 299) {
      return fail(fmt::format("bundle_http_status platform={} status={} ttfb={} path={}", platform,
                              *status, ttfb_text, path));
    }
    std::string completed = Since(start);
    // The head was good but the body did not arrive in full; bytes shows how far it got.
    if (!st.ok()) {
      return fail(fmt::format(
          "bundle_body_complete platform={} timeout={} ttfb={} completed={} bytes={} path={} "
          "error={}",
          platform, Limit(limit), ttfb_text, completed, bytes, path, st.error().text()));
    }
    // A 2xx answer without a body has no bundle in it, so it fails although the transfer itself
    // ended without an error.
    if (bytes == 0) {
      return fail(fmt::format(
          "bundle_body_complete platform={} timeout={} ttfb={} completed={} bytes=0 path={} "
          "error=empty response body",
          platform, Limit(limit), ttfb_text, completed, path));
    }
    return Check("Bundle prewarm", true,
                 fmt::format("OK platform={} status={} ttfb={} completed={} bytes={} path={}",
                             platform, *status, ttfb_text, completed, bytes, path));
  }
}

}  // namespace

DiagnosticCheck checkExpoBundlePrewarmFromManifestWithTimeout(const base::Context& ctx, int port,
                                                              const std::string& tunnel_url,
                                                              const expoManifestFetchResult& fetch,
                                                              base::Duration limit) {
  if (limit <= base::Duration::zero()) limit = expoBundlePrewarmHTTPTimeout;
  std::string platform = normalizeExpoPlatform(fetch.Platform);
  std::optional<expoManifestURLField> field;
  // A missing manifest, as left by a failed fetch, ends in the same message as a manifest without
  // a bundle URL.
  if (fetch.Manifest) field = selectExpoBundleURLField(*fetch.Manifest);
  if (!field) {
    return Check(
        "Bundle prewarm", false,
        fmt::format("bundle_url_contract platform={} no known bundle URL fields were present",
                    platform));
  }
  std::string expected = expectedRelayHost(tunnel_url);
  // The first request would repeat this test, but failing here lets the message name the manifest
  // field the URL came from, in place of a request path.
  if (auto reason = validateExpoBundleURLCandidate(field->Value, expected, port, platform);
      !reason.empty()) {
    return Check(
        "Bundle prewarm", false,
        fmt::format("bundle_url_contract platform={} {} {}", platform, field->Path, reason));
  }
  return requestExpoBundleComplete(ctx, field->Value, platform, expected, port, limit);
}

// Makes one attempt and does not repeat; limit covers the complete download with its redirects.
DiagnosticOutcome WaitForExpoBundlePrewarmFromManifest(const base::Context& ctx, int port,
                                                       const std::string& tunnel_url,
                                                       base::Duration limit,
                                                       const expoManifestFetchResult& fetch) {
  return diagnosticResultForSingleCheck(
      "Expo bundle prewarm failed",
      checkExpoBundlePrewarmFromManifestWithTimeout(ctx, port, tunnel_url, fetch, limit));
}

// ---- the device manifest path ----

namespace {
std::string formatManifestHeadRequestError(base::Duration limit, std::string_view platform,
                                           base::Duration took, const base::Error& err) {
  if (isTimeoutError(err)) {
    // WaitForExpoManifestHeadReady searches the detail for this label to notice a slow answer, so
    // change both together.
    return fmt::format("expo_manifest_head_headers platform={} timeout={} duration={} error={}",
                       platform, Limit(limit), Dur(took), err.text());
  }
  return fmt::format("expo_manifest_head_fetch platform={} duration={} error={}", platform,
                     Dur(took), err.text());
}
}  // namespace

DiagnosticCheck checkExpoManifestHeadForPlatformWithTimeout(const base::Context& ctx,
                                                            const std::string& tunnel_url,
                                                            std::string_view raw_platform,
                                                            base::Duration limit) {
  // Zero or a negative limit selects the default for the device request.
  if (limit <= base::Duration::zero()) limit = expoManifestDeviceHeadTimeout;
  std::string platform = normalizeExpoPlatform(raw_platform);
  const char* name = "Manifest HEAD readiness";
  auto url = expoManifestURL(tunnel_url, platform);
  if (!url.ok()) return Check(name, false, "build request failed: " + url.error().text());
  // Sends the same URL and headers as the manifest fetch, but HEAD brings no body, so this
  // measures only how soon the server answers.
  http::Request req{.method = "HEAD", .url = *url};
  req.headers.Set("expo-platform", platform);
  req.headers.Set("Accept", "application/json");
  if (auto st = http::Validate(req); !st.ok()) {
    return Check(name, false, "build request failed: " + st.error().text());
  }
  http::Client client({.timeout = limit, .follow_redirects = false});
  auto start = Clock::now();
  auto resp = client.Do(ctx, std::move(req));
  if (!resp.ok()) {
    return Check(
        name, false,
        formatManifestHeadRequestError(limit, platform, Clock::now() - start, resp.error()));
  }
  // With redirects off, a 3xx lands here too, with its own status in the detail.
  if (resp->status != 200) {
    return Check(name, false,
                 fmt::format("expo_manifest_head_http_status platform={} status={} duration={}",
                             platform, resp->status, Since(start)));
  }
  return Check(
      name, true,
      fmt::format("OK platform={} status={} duration={}", platform, resp->status, Since(start)));
}

DiagnosticOutcome WaitForExpoManifestHeadReady(
    const base::Context& ctx, const std::string& tunnel_url, base::Duration limit,
    base::Duration interval, std::string_view platform,
    const std::function<void(const DiagnosticCheck&)>& on_slow, const DiagnosticLimits& limits) {
  // A loop of its own rather than Repeat, because it also reports the first slow attempt and looks
  // at the context before each pause.
  auto deadline = Clock::now() + limit;
  bool reported_slow = false;
  for (;;) {
    DiagnosticCheck check =
        checkExpoManifestHeadForPlatformWithTimeout(ctx, tunnel_url, platform, limits.DeviceHead);
    DiagnosticResult result;
    result.AllPassed = check.Passed;
    result.Checks.push_back(check);
    if (result.AllPassed) return {result, {}};
    // An attempt cut off by the end of the context may look like a timeout; returning here keeps
    // it from being reported as a slow server.
    if (auto err = ctx.Err()) return {result, *err};
    if (!reported_slow && check.Detail.find("expo_manifest_head_headers") != std::string::npos) {
      // At most one report for each wait, however many attempts time out.
      reported_slow = true;
      if (on_slow) on_slow(check);
    }
    auto now = Clock::now();
    if (now >= deadline) {
      // The error carries the last attempt's detail, not that of the first slow one.
      return {result, base::Error(fmt::format("timed out after {} waiting for Expo device manifest "
                                              "readiness: {}",
                                              Limit(limit), formatFailedChecks(result)))};
    }
    // Never sleeps past the deadline, which leaves room for one last attempt.
    auto pause = std::min<base::Duration>(interval, deadline - now);
    if (auto st = base::Sleep(ctx, pause); !st.ok()) return {result, st};
  }
}

DiagnosticResult RunPostStartupDiagnosticsForPlatform(int port, const std::string& tunnel_url,
                                                      std::string_view provider,
                                                      std::string_view platform) {
  // Called without limits, so the checks use their default ones. They go from the local server
  // outwards to the tunnel.
  std::vector<diagnosticCheckFunc> checks = {
      [](int p, const std::string&) { return checkMetroHealth(p); },
      [](int p, const std::string&) { return checkLocalWebSocket(p); },
      [](int, const std::string& t) { return checkTunnelHTTP(t); },
      [](int, const std::string& t) { return checkTunnelWebSocket(t); },
  };
  if (provider == "expo") {
    // An owned copy for the lambda, which is stored as a function and should not hold a view of
    // the caller's text.
    std::string plat(platform);
    checks.push_back(
        [plat](int, const std::string& t) { return checkManifestURLsForPlatform(t, plat); });
    checks.push_back([](int, const std::string& t) { return checkExpoDevtoolsWebSocket(t); });
  }
  // All checks run whatever fails, so one report shows the local and the tunnel side together.
  return runDiagnosticChecks(port, tunnel_url, checks);
}

}  // namespace tamso::hotreload
