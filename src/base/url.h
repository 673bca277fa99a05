// URL escaping with Go's net/url rules.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"

namespace tamso::base::url {

// url.PathEscape: escapes for one path segment ("/" becomes %2F).
std::string PathEscape(std::string_view s);
// url.QueryEscape: space becomes "+".
std::string QueryEscape(std::string_view s);
// url.QueryUnescape / PathUnescape.
Result<std::string> QueryUnescape(std::string_view s);
Result<std::string> PathUnescape(std::string_view s);

// url.Values: keys sorted by Encode, values in insertion order.
class Values {
 public:
  void Add(std::string key, std::string value) { m_[std::move(key)].push_back(std::move(value)); }
  void Set(std::string key, std::string value) { m_[std::move(key)] = {std::move(value)}; }
  void Del(const std::string& key) { m_.erase(key); }
  bool Has(const std::string& key) const { return m_.count(key) > 0; }
  std::string Get(const std::string& key) const;
  const std::vector<std::string>* All(const std::string& key) const;
  bool empty() const { return m_.empty(); }
  // "a=1&b=2&b=3" with QueryEscape, keys in byte order.
  std::string Encode() const;
  // url.ParseQuery; fails with the error of the first malformed pair (Go
  // returns that error beside the pairs it could read; URL::Query keeps those).
  static Result<Values> Parse(std::string_view query);

 private:
  std::map<std::string, std::vector<std::string>> m_;
};

// The parts of an absolute URL that the program inspects (url.Parse).
struct URL {
  std::string scheme;         // lower case
  std::string opaque;         // what follows "scheme:" when it is not "/..." ("mailto:a@b")
  std::string userinfo;       // raw, without "@"
  bool has_userinfo = false;  // "@" was present (the userinfo may be empty)
  std::string host;           // host[:port] as written (IPv6 in brackets)
  std::string path;           // unescaped
  std::string raw_path;       // as written, when it differs from the escaped path
  std::string raw_query;
  std::string fragment;

  // The query's values; malformed pairs are dropped (Go's URL.Query).
  Values Query() const;
  std::string Hostname() const;  // host without port and brackets
  std::string Port() const;
  // Scheme, host and path without userinfo, query and fragment: safe to show.
  // An opaque URL shows only its scheme.
  std::string Redacted() const;
  std::string String() const;
};
Result<URL> Parse(std::string_view raw);

// A web address as it is shown to a person or recorded: as written, less the
// user information of its authority ("https://u:p@host/x" gives
// "https://host/x"). Text without "scheme://" is read from its start as an
// authority, so "u:p@host/x" gives "host/x".
std::string ShownAddress(std::string_view address);

}  // namespace tamso::base::url
