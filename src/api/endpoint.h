// Catalogue operations are declared, not written out: each one is a method of
// Client whose body is a single Call with an endpoint (method, path, transport)
// and, when it has one, the request body. The answer type picks the decoding.
//
//   // client.h, in the family's section:
//   Result<TestSummary> GetTest(const base::Context& ctx, std::string_view test_id) const;
//
//   // the family's source file:
//   Result<TestSummary> Client::GetTest(const Context& ctx, std::string_view test_id) const {
//     return Call<TestSummary>(*this, ctx, Get("/api/v1/tests/get_test_by_id/%s", test_id));
//   }
//   Status Client::RestoreTestVersion(const Context& ctx, std::string_view test_id,
//                                     int64_t version) const {
//     return Call(*this, ctx, Post("/api/v1/tests/%s/restore", test_id),
//                 TestRestoreVersionRequest{version});
//   }
//
// Paths: Get, Post, Put, Patch and Delete take a path format and its values.
// "%s" takes text: percent-encoded as one path segment before the "?", as a
// query component (space as "+") after it; "%d" takes an integer, "%t" a
// boolean ("true"/"false"). The verbs are checked against the values' types
// at compile time. `.Query(values)` appends "?" and a sorted, encoded query.
//
// Transport (default: the retrying path on the request client):
//   .Once()               one attempt on the request client
//   .OnceOn(client)       one attempt on another client (the upload client, ...)
//   .RetryOn(client)      the retrying path on another client
//   .WithHeaders(&extra)  the retrying path with extra headers (blank ones skipped)
//
// Body: none, or any JSON-codable value (a record, a json::Value built from
// the arguments, a list; std::optional for one that is sent as null while
// unset), encoded anew for every attempt; or a RequestBody.
//
// Answer type Out:
//   void             nothing decoded; Call returns Status
//   T                the answer decoded into T (records, bare lists, ...)
//   InData<T>        an answer {"data": T}; Call returns the T
//   KeepRaw<T>       the whole body kept in `raw` and decoded into `value`
// Errors pass unchanged: transport failures, APIError for 400 and above, and
// "failed to parse response: %w".
//
// An operation with rules of its own (argument defaults, client-side checks,
// post-processing) does them around its Call and says so in a comment.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "api/client_json.h"
#include "base/json/record.h"
#include "base/url.h"

namespace tamso::api {

// An answer {"data": T}.
template <class T>
struct InData {
  T data{};
};
template <class T>
struct InDataFields : base::json::RecordBuilder<InData<T>> {
  InDataFields() : base::json::RecordBuilder<InData<T>>("InData") {}
  void Declare() { this->field("data", &InData<T>::data); }
};
template <class T>
InDataFields<T> TamsoJsonRecord(base::json::Tag<InData<T>>) {
  return {};
}

// An answer whose bytes are kept beside its decoded form.
template <class T>
struct KeepRaw {
  std::string raw;
  T value{};
};

namespace endpoint_detail {

enum class Verb { kText, kInt, kBool };

template <class T>
consteval Verb VerbOf() {
  using U = std::remove_cvref_t<T>;
  if constexpr (std::is_same_v<U, bool>) {
    return Verb::kBool;
  } else if constexpr (std::is_integral_v<U>) {
    return Verb::kInt;
  } else {
    static_assert(std::is_convertible_v<const U&, std::string_view>,
                  "path values are text, integers or booleans");
    return Verb::kText;
  }
}

// Not constexpr: reaching it while checking a path format stops the compile.
void InvalidPathFormat(const char* why);

// One value substituted into a path.
struct PathValue {
  Verb verb;
  std::string_view text;
  int64_t number = 0;

  template <class T>
  PathValue(const T& v) : verb(VerbOf<T>()) {  // NOLINT: implicit by design
    if constexpr (std::is_same_v<T, bool>) {
      number = v ? 1 : 0;
    } else if constexpr (std::is_integral_v<T>) {
      number = static_cast<int64_t>(v);
    } else {
      text = std::string_view(v);
    }
  }
};

// The path, or the error for a text value that would not stay one path
// segment (empty, "." or "..").
struct FormattedPath {
  std::string path;
  std::optional<std::string> invalid;
};
FormattedPath FormatPath(std::string_view format, std::initializer_list<PathValue> values);

template <class T>
struct AnswerOf {
  using type = T;
};
template <class T>
struct AnswerOf<InData<T>> {
  using type = T;
};
template <class T>
using Answer = typename AnswerOf<T>::type;

template <class T>
inline constexpr bool kIsInData = false;
template <class T>
inline constexpr bool kIsInData<InData<T>> = true;
template <class T>
inline constexpr bool kIsKeepRaw = false;
template <class T>
inline constexpr bool kIsKeepRaw<KeepRaw<T>> = true;

}  // namespace endpoint_detail

// A path format checked against the types of its values.
template <class... Args>
struct PathFormat {
  std::string_view text;

  template <class S>
  requires std::is_convertible_v<const S&, std::string_view>
  consteval PathFormat(const S& s) : text(s) {  // NOLINT: implicit by design
    using endpoint_detail::Verb;
    constexpr Verb verbs[] = {endpoint_detail::VerbOf<Args>()..., Verb::kText};
    size_t n = 0;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '%') continue;
      if (i + 1 == text.size()) endpoint_detail::InvalidPathFormat("a lone % ends the path");
      char c = text[++i];
      Verb verb = Verb::kText;
      if (c == 's') {
        verb = Verb::kText;
      } else if (c == 'd') {
        verb = Verb::kInt;
      } else if (c == 't') {
        verb = Verb::kBool;
      } else {
        endpoint_detail::InvalidPathFormat("only %s, %d and %t are path verbs");
      }
      if (n == sizeof...(Args)) endpoint_detail::InvalidPathFormat("more verbs than values");
      if (verbs[n] != verb) endpoint_detail::InvalidPathFormat("a verb does not fit its value");
      ++n;
    }
    if (n != sizeof...(Args)) endpoint_detail::InvalidPathFormat("more values than verbs");
  }
};

// Where and how one operation is sent.
struct Endpoint {
  std::string_view method;
  std::string path;
  bool once = false;
  const HTTPClient* client = nullptr;  // null: the request client
  const ExtraHeaders* headers = nullptr;
  std::optional<std::string> invalid;  // set: refused before any request

  Endpoint(std::string_view m, std::string p) : method(m), path(std::move(p)) {}
  Endpoint(std::string_view m, endpoint_detail::FormattedPath p)
      : method(m), path(std::move(p.path)), invalid(std::move(p.invalid)) {}

  Endpoint Once() && {
    once = true;
    return std::move(*this);
  }
  Endpoint OnceOn(const HTTPClient& c) && {
    once = true;
    client = &c;
    return std::move(*this);
  }
  Endpoint RetryOn(const HTTPClient& c) && {
    client = &c;
    return std::move(*this);
  }
  Endpoint WithHeaders(const ExtraHeaders* extra) && {
    headers = extra;
    return std::move(*this);
  }
  Endpoint Query(const base::url::Values& values) && {
    path += "?";
    path += values.Encode();
    return std::move(*this);
  }
};

template <class... Args>
Endpoint Get(PathFormat<std::type_identity_t<Args>...> path, const Args&... values) {
  return {"GET", endpoint_detail::FormatPath(path.text, {values...})};
}
template <class... Args>
Endpoint Post(PathFormat<std::type_identity_t<Args>...> path, const Args&... values) {
  return {"POST", endpoint_detail::FormatPath(path.text, {values...})};
}
template <class... Args>
Endpoint Put(PathFormat<std::type_identity_t<Args>...> path, const Args&... values) {
  return {"PUT", endpoint_detail::FormatPath(path.text, {values...})};
}
template <class... Args>
Endpoint Patch(PathFormat<std::type_identity_t<Args>...> path, const Args&... values) {
  return {"PATCH", endpoint_detail::FormatPath(path.text, {values...})};
}
template <class... Args>
Endpoint Delete(PathFormat<std::type_identity_t<Args>...> path, const Args&... values) {
  return {"DELETE", endpoint_detail::FormatPath(path.text, {values...})};
}

// Sends the request by the endpoint's transport; any answer is returned.
Result<HTTPResponse> Send(const Client& c, const base::Context& ctx, const Endpoint& ep,
                          const RequestBody& body);

template <class Out = void>
std::conditional_t<std::is_void_v<Out>, Status, Result<endpoint_detail::Answer<Out>>> Call(
    const Client& c, const base::Context& ctx, const Endpoint& ep, const RequestBody& body = {}) {
  HTTPResponse resp = TAMSO_TRY(Send(c, ctx, ep, body));
  if constexpr (std::is_void_v<Out>) {
    return parseResponse(resp);
  } else if constexpr (endpoint_detail::kIsKeepRaw<Out>) {
    Out out;
    out.raw = TAMSO_TRY(parseResponseWithRaw(resp, &out.value));
    return out;
  } else {
    Out out{};
    TAMSO_TRY(parseResponse(resp, &out));
    if constexpr (endpoint_detail::kIsInData<Out>) {
      return std::move(out.data);
    } else {
      return out;
    }
  }
}

template <class Out = void, class B>
requires(!std::is_same_v<std::remove_cvref_t<B>, RequestBody>) auto Call(const Client& c,
                                                                         const base::Context& ctx,
                                                                         const Endpoint& ep,
                                                                         B&& body) {
  return Call<Out>(c, ctx, ep, JSONBody(std::remove_cvref_t<B>(std::forward<B>(body))));
}

// The value behind p, or nothing (sent as null).
template <class T>
std::optional<T> OrNull(const T* p) {
  return p ? std::optional<T>(*p) : std::nullopt;
}

// The platform as the service writes it: "iOS" for "ios" and "Android" for
// "android" in any letter case; anything else unchanged.
std::string ServicePlatform(std::string_view platform);

}  // namespace tamso::api
