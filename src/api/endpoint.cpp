#include "api/endpoint.h"

#include <fmt/format.h>

#include <cstdlib>

#include "base/gotext.h"
#include "base/text.h"

namespace tamso::api {

namespace endpoint_detail {

void InvalidPathFormat(const char* why) {
  // Only reached at run time if a format bypassed the compile-time check.
  fmt::print(stderr, "invalid path format: {}\n", why);
  std::abort();
}

FormattedPath FormatPath(std::string_view format, std::initializer_list<PathValue> values) {
  FormattedPath formatted;
  std::string& out = formatted.path;
  out.reserve(format.size() + 32);
  bool in_query = false;
  auto value = values.begin();
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c == '?') in_query = true;
    if (c != '%' || i + 1 == format.size()) {
      out += c;
      continue;
    }
    ++i;
    switch (value->verb) {
      case Verb::kText:
        if (!in_query && !formatted.invalid &&
            (value->text.empty() || value->text == "." || value->text == "..")) {
          formatted.invalid =
              fmt::format("invalid identifier {}: an identifier cannot be empty, \".\" or \"..\"",
                          base::Quote(value->text));
        }
        out += in_query ? base::url::QueryEscape(value->text) : base::url::PathEscape(value->text);
        break;
      case Verb::kInt:
        out += std::to_string(value->number);
        break;
      case Verb::kBool:
        out += value->number ? "true" : "false";
        break;
    }
    ++value;
  }
  return formatted;
}

}  // namespace endpoint_detail

Result<HTTPResponse> Send(const Client& c, const base::Context& ctx, const Endpoint& ep,
                          const RequestBody& body) {
  if (ep.invalid) return base::Error(*ep.invalid);
  if (ep.once) {
    return c.doRequestOnceWithClient(ctx, ep.method, ep.path, body,
                                     ep.client ? ep.client : &c.httpClient());
  }
  if (ep.client || ep.headers) {
    return c.doRequestWithRetryClient(ctx, ep.method, ep.path, body,
                                      ep.client ? *ep.client : c.httpClient(), ep.headers);
  }
  return c.doRequest(ctx, ep.method, ep.path, body);
}

std::string ServicePlatform(std::string_view platform) {
  if (base::text::EqualFold(platform, "ios")) return "iOS";
  if (base::text::EqualFold(platform, "android")) return "Android";
  return std::string(platform);
}

}  // namespace tamso::api
