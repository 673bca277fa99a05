// The templates of the operations' source files: decoding answers into
// records, encoding records as request bodies, formatted debug lines. Private
// to the package; other packages call the operations of client.h.
//
//   ValidateAPIKeyResponse out;
//   TAMSO_TRY(parseResponse(resp, &out));
//   client.doRequest(ctx, "POST", path, JSONBody(request));
#pragma once

#include <fmt/format.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "api/client.h"
#include "base/error.h"
#include "base/json/codec.h"
#include "base/json/decoder.h"

namespace tamso::api {

template <class... Args>
void debugLogf(fmt::format_string<Args...> format, Args&&... args) {
  debugLog(fmt::format(format, std::forward<Args>(args)...));
}

// A record (or any JSON-codable value) encoded as JSON for every attempt.
template <class T>
RequestBody JSONBody(T value) {
  auto shared = std::make_shared<const T>(std::move(value));
  return RequestBody::Encoded([shared]() { return base::json::Encode(*shared); });
}

namespace detail {
// The APIError of an answer of 400 or more, nothing below.
std::optional<base::Error> errorOfStatus(const HTTPResponse& resp);
// The error of a success body that could not be read to its end: the
// connection closed ("the connection closed before the service's whole answer
// arrived (%v)", adding that the request may or may not have taken effect
// for any method but GET and HEAD), or the request's time ran out, it was
// cancelled or the body passed its limit ("failed to read response: %w", the
// deadline kept as the cause).
// A body past its limit names the answer by the path of `answered` (the
// address that answered).
base::Error bodyReadError(const base::Error& cause, std::string_view answered = {});
// The path of an address, without its query.
std::string answerPath(std::string_view url);
// The first JSON value of the body (an empty body fails with "EOF").
Result<std::string_view> firstJSONValue(std::string_view body);
}  // namespace detail

// Decodes one JSON value of a successful answer into target
// ("failed to parse response: %w"); a body cut short fails as bodyReadError
// says, also without a target; answers of 400 and more become an APIError.
template <class T>
Status parseResponse(const HTTPResponse& resp, T* target) {
  if (auto err = detail::errorOfStatus(resp)) return *err;
  if (resp.body_error) return detail::bodyReadError(*resp.body_error, resp.url);
  if (!target) return base::Ok();
  auto value = detail::firstJSONValue(resp.body);
  if (!value.ok()) return base::Error::Wrap("failed to parse response", value.error());
  if (Status st = base::json::DecodeInto(*value, *target); !st.ok()) {
    return base::Error::Wrap("failed to parse response", st.error());
  }
  return base::Ok();
}
// The whole body of a successful answer, also parsed into target when given.
template <class T>
Result<std::string> parseResponseWithRaw(const HTTPResponse& resp, T* target) {
  std::string body = TAMSO_TRY(parseResponseWithRaw(resp));
  if (target) {
    if (Status st = base::json::DecodeInto(body, *target); !st.ok()) {
      return base::Error::Wrap("failed to parse response", st.error());
    }
  }
  return body;
}

}  // namespace tamso::api
