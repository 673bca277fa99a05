/*
 * Splits URLs into decoded parts, joins them back into text and applies Go's escaping rules. Parse
 * cuts off the fragment and hands the rest to ParseNoFragment, which takes scheme, query,
 * authority and path in that order, each step narrowing what the next one reads. Escape and
 * Unescape do the byte work and take a Mode naming the part of the URL, since the same character
 * may be plain in one part and a delimiter in another. Host, path and fragment are stored decoded
 * and escaped again on output, while userinfo and query are kept as written. Failures come back as
 * Result errors.
 */
#include "base/url.h"

#include <algorithm>
#include <cctype>

#include "base/gotext.h"

namespace tamso::base::url {

namespace {

// The part of a URL a text belongs to. ShouldEscape decides by it which characters stay plain; in
// Unescape only kHost and kQueryComponent change the outcome.
enum class Mode { kPath, kPathSegment, kHost, kUserPassword, kQueryComponent, kFragment };

constexpr char kUpperHex[] = "0123456789ABCDEF";

// Spelled out as ASCII ranges, so the locale has no influence and bytes of 0x80 and above never
// count as letters.
bool IsAlnum(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// Go's net/url shouldEscape.
bool ShouldEscape(unsigned char c, Mode mode) {
  if (IsAlnum(c)) return false;
  // A host keeps the sub-delimiters, ":" before a port, the brackets of IPv6
  // and the few other characters that %-escaping may not stand for in a host.
  if (mode == Mode::kHost &&
      std::string_view("!$&'()*+,;=:[]<>\"").find(c) != std::string_view::npos) {
    return false;
  }
  switch (c) {
    case '-':
    case '_':
    case '.':
    case '~':
      return false;
    case '$':
    case '&':
    case '+':
    case ',':
    case '/':
    case ':':
    case ';':
    case '=':
    case '?':
    case '@':
      // Each part escapes just the characters that would end it or split it. "/" stays plain in
      // kPath but becomes %2F in kPathSegment, so a segment holding a slash remains one segment.
      switch (mode) {
        case Mode::kPath:
          return c == '?';
        case Mode::kPathSegment:
          return c == '/' || c == ';' || c == ',' || c == '?';
        case Mode::kUserPassword:
          return c == '@' || c == '/' || c == '?' || c == ':';
        case Mode::kQueryComponent:
          return true;
        case Mode::kFragment:
          return false;
        // Only "/", "?" and "@" get here, as the test at the top has already kept the other
        // characters of this list. They fall through to the final return and are escaped.
        case Mode::kHost:
          break;
      }
      break;
    default:
      break;
  }
  // These four are escaped in paths and queries but stay readable in a fragment: "(a)" is
  // unchanged there and becomes "%28a%29" in a query.
  if (mode == Mode::kFragment) {
    switch (c) {
      case '!':
      case '(':
      case ')':
      case '*':
        return false;
      default:
        break;
    }
  }
  return true;
}

std::string Escape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (char ch : s) {
    auto c = static_cast<unsigned char>(ch);
    // "+" can stand for a space because a real "+" is escaped in this mode: "a b+c" becomes
    // "a+b%2Bc", which QueryUnescape turns back exactly.
    if (c == ' ' && mode == Mode::kQueryComponent) {
      out.push_back('+');
    } else if (ShouldEscape(c, mode)) {
      out.push_back('%');
      out.push_back(kUpperHex[c >> 4]);
      out.push_back(kUpperHex[c & 0xF]);
    } else {
      out.push_back(ch);
    }
  }
  return out;
}

// The value of one hex digit in either case, or -1, which Unescape uses to reject a malformed
// escape.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Go's net/url unescape, with its EscapeError and InvalidHostError texts.
Result<std::string> Unescape(std::string_view s, Mode mode) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    char c = s[i];
    if (c == '%') {
      // Both digits must exist before they are read. For "a%4", i is 1 and i + 2 equals the size
      // 3, so this fails; substr clamps, and the error quotes "%4".
      if (i + 2 >= s.size() || HexValue(s[i + 1]) < 0 || HexValue(s[i + 2]) < 0) {
        return Error("invalid URL escape " + Quote(s.substr(i, 3)));
      }
      int v = HexValue(s[i + 1]) << 4 | HexValue(s[i + 2]);
      // In a host, %-encoding is only for non-ASCII bytes (and %25 in IPv6 zones).
      if (mode == Mode::kHost && v < 0x80 && s.substr(i, 3) != "%25") {
        return Error("invalid URL escape " + Quote(s.substr(i, 3)));
      }
      out.push_back(static_cast<char>(v));
      i += 3;
      continue;
    }
    if (c == '+') {
      // Only a query reads "+" as a space; elsewhere it is an ordinary character, so the path
      // "/a+b" keeps its plus.
      out.push_back(mode == Mode::kQueryComponent ? ' ' : '+');
    } else {
      // An ASCII character that a host would have to escape, such as a space, is refused. Bytes of
      // 0x80 and above pass unchanged and are %-escaped when the URL is written out.
      if (mode == Mode::kHost && static_cast<unsigned char>(c) < 0x80 &&
          ShouldEscape(static_cast<unsigned char>(c), mode)) {
        return Error("invalid character " + Quote(s.substr(i, 1)) + " in host name");
      }
      out.push_back(c);
    }
    ++i;
  }
  return out;
}

// Accepts nothing at all, or ":" followed by digits only. A lone ":" passes as an empty port, and
// the value of the number is not looked at.
bool ValidOptionalPort(std::string_view port) {
  if (port.empty()) return true;
  if (port[0] != ':') return false;
  for (char c : port.substr(1)) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Host and port of host[:port] (Go's splitHostPort).
std::pair<std::string, std::string> SplitHostPort(std::string_view host_port) {
  std::string_view host = host_port, port;
  size_t colon = host.rfind(':');
  // The last colon starts a port only if digits alone follow. "[::1]:8080" gives "::1" and "8080";
  // in "[::1]" the tail is ":1]", so the port stays empty and just the brackets are removed.
  if (colon != std::string_view::npos && ValidOptionalPort(host.substr(colon))) {
    port = host.substr(colon + 1);
    host = host.substr(0, colon);
  }
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  return {std::string(host), std::string(port)};
}

// Checks characters only and does not decode: "%" is allowed, but its digits are not verified. "@"
// is allowed because the caller splits at the last one, which can leave earlier ones in here.
bool ValidUserinfo(std::string_view s) {
  for (char c : s) {
    if (!IsAlnum(static_cast<unsigned char>(c)) &&
        std::string_view("-._:~!$&'()*+,;=%@").find(c) == std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Validates the port and then decodes the whole host, with port and brackets still in place,
// because URL::host keeps them and SplitHostPort takes them apart later.
Result<std::string> ParseHost(std::string_view host) {
  if (!host.empty() && host[0] == '[') {
    // An IPv6 address has colons of its own, so the port is looked for only after the closing
    // bracket.
    size_t close = host.rfind(']');
    if (close == std::string_view::npos) return Error("missing ']' in host");
    std::string_view colon_port = host.substr(close + 1);
    if (!ValidOptionalPort(colon_port)) {
      return Error("invalid port " + Quote(colon_port) + " after host");
    }
  } else if (size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view colon_port = host.substr(colon);
    if (!ValidOptionalPort(colon_port)) {
      return Error("invalid port " + Quote(colon_port) + " after host");
    }
  }
  return Unescape(host, Mode::kHost);
}

// Parses everything before the "#". The caller must have removed the fragment, and u comes in with
// empty fields that are filled in here.
Result<URL> ParseNoFragment(std::string_view raw, URL u) {
  for (char c : raw) {
    auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) return Error("net/url: invalid control character in URL");
  }
  // The scheme: a letter, then letters, digits, "+", "-" or ".", then ":".
  std::string_view rest = raw;
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) continue;
    if ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.') {
      // A digit or sign cannot begin a scheme, so the text is treated as having none. "1a:b" then
      // ends in the colon error for the first path segment.
      if (i == 0) break;
      continue;
    }
    if (c == ':') {
      if (i == 0) return Error("missing protocol scheme");
      for (char s : raw.substr(0, i)) {
        u.scheme.push_back(s >= 'A' && s <= 'Z' ? static_cast<char>(s - 'A' + 'a') : s);
      }
      rest = raw.substr(i + 1);
    }
    break;
  }

  if (size_t q = rest.find('?'); q != std::string_view::npos) {
    u.raw_query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }

  if (rest.empty() || rest[0] != '/') {
    if (!u.scheme.empty()) {
      // A rootless path after a scheme is opaque ("mailto:a@b").
      u.opaque = std::string(rest);
      return u;
    }
    std::string_view segment = rest.substr(0, rest.find('/'));
    // With no scheme found, a colon this early would be ambiguous with one. "./a:b" is accepted,
    // since its first segment is only ".".
    if (segment.find(':') != std::string_view::npos) {
      return Error("first path segment in URL cannot contain colon");
    }
  }

  if (rest.starts_with("//") && (!u.scheme.empty() || !rest.starts_with("///"))) {
    std::string_view authority = rest.substr(2);
    rest = {};
    if (size_t slash = authority.find('/'); slash != std::string_view::npos) {
      rest = authority.substr(slash);
      authority = authority.substr(0, slash);
    }
    std::string_view host = authority;
    // The last "@" ends the userinfo, so "u@x@h" splits into "u@x" and "h".
    if (size_t at = authority.rfind('@'); at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      if (!ValidUserinfo(userinfo)) return Error("net/url: invalid userinfo");
      u.userinfo = std::string(userinfo);
      u.has_userinfo = true;
      host = authority.substr(at + 1);
    }
    u.host = TAMSO_TRY(ParseHost(host));
  }

  u.path = TAMSO_TRY(Unescape(rest, Mode::kPath));
  // raw_path is filled only when escaping the decoded path would not restore the input. "/a%2Fb"
  // decodes to "/a/b", which escapes to "/a/b", so the original has to be kept or the encoded
  // slash would be lost.
  if (Escape(u.path, Mode::kPath) != rest) u.raw_path = std::string(rest);
  return u;
}

// Prefers the spelling in raw_path, but only while it still decodes to path. Code that changes
// path alone therefore gets the new path, not the stale spelling.
std::string EscapedPath(const URL& u) {
  if (!u.raw_path.empty()) {
    auto p = Unescape(u.raw_path, Mode::kPath);
    if (p.ok() && *p == u.path) return u.raw_path;
  }
  if (u.path == "*") return "*";
  return Escape(u.path, Mode::kPath);
}

// Adds every readable pair to values and keeps only the first error in first_error, going on after
// it. Values::Parse turns that error into a failure, while URL::Query ignores it.
void ParseQueryInto(Values& values, std::string_view query, std::optional<Error>& first_error) {
  while (!query.empty()) {
    std::string_view pair = query.substr(0, query.find('&'));
    // Drops the pair and its "&". The last pair has no "&", so the minimum keeps the removal
    // within the text.
    query.remove_prefix(std::min(query.size(), pair.size() + 1));
    // The test runs on the raw text, so an escaped semicolon (%3B) is accepted as data.
    if (pair.find(';') != std::string_view::npos) {
      if (!first_error) first_error = Error("invalid semicolon separator in query");
      continue;
    }
    if (pair.empty()) continue;
    // Only the first "=" separates: "a=b=c" gives "a" the value "b=c", and a bare "a" gets an
    // empty value.
    size_t eq = pair.find('=');
    std::string_view raw_key = pair.substr(0, eq);
    std::string_view raw_value = eq == std::string_view::npos ? "" : pair.substr(eq + 1);
    auto key = QueryUnescape(raw_key);
    if (!key.ok()) {
      if (!first_error) first_error = key.error();
      continue;
    }
    auto value = QueryUnescape(raw_value);
    if (!value.ok()) {
      if (!first_error) first_error = value.error();
      continue;
    }
    values.Add(std::move(*key), std::move(*value));
  }
}

}  // namespace

std::string PathEscape(std::string_view s) {
  return Escape(s, Mode::kPathSegment);
}

std::string QueryEscape(std::string_view s) {
  return Escape(s, Mode::kQueryComponent);
}

Result<std::string> QueryUnescape(std::string_view s) {
  return Unescape(s, Mode::kQueryComponent);
}

Result<std::string> PathUnescape(std::string_view s) {
  return Unescape(s, Mode::kPathSegment);
}

// Returns the first value. A missing key and an empty value both give ""; Has or All tells them
// apart.
std::string Values::Get(const std::string& key) const {
  auto it = m_.find(key);
  if (it == m_.end() || it->second.empty()) return "";
  return it->second.front();
}

// The pointer refers to the vector inside the map, so it must not be used after the key is deleted
// or this object is gone. Null means the key is absent.
const std::vector<std::string>* Values::All(const std::string& key) const {
  auto it = m_.find(key);
  return it == m_.end() ? nullptr : &it->second;
}

std::string Values::Encode() const {
  std::string out;
  for (const auto& [key, values] : m_) {
    std::string escaped_key = QueryEscape(key);
    for (const std::string& v : values) {
      // Testing out for emptiness is enough to place the separators, because each pair writes at
      // least its "=", even with an empty key and value.
      if (!out.empty()) out.push_back('&');
      out += escaped_key;
      out.push_back('=');
      out += QueryEscape(v);
    }
  }
  return out;
}

Result<Values> Values::Parse(std::string_view query) {
  Values values;
  std::optional<Error> first_error;
  ParseQueryInto(values, query, first_error);
  if (first_error) return *first_error;
  return values;
}

Values URL::Query() const {
  Values values;
  std::optional<Error> ignored;
  ParseQueryInto(values, raw_query, ignored);
  return values;
}

std::string URL::Hostname() const {
  return SplitHostPort(host).first;
}

std::string URL::Port() const {
  return SplitHostPort(host).second;
}

std::string URL::Redacted() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) return out;
  if (!scheme.empty() || !host.empty()) out += "//" + Escape(host, Mode::kHost);
  std::string path = EscapedPath(*this);
  // Keeps host and path apart when a relative path was set by hand: host "h" and path "x" give
  // "//h/x" instead of "//hx".
  if (!path.empty() && path[0] != '/' && !host.empty()) out.push_back('/');
  return out + path;
}

std::string URL::String() const {
  std::string out;
  if (!scheme.empty()) out += scheme + ":";
  if (!opaque.empty()) {
    out += opaque;
  } else {
    if (!scheme.empty() || !host.empty() || has_userinfo) {
      out += "//";
      if (has_userinfo) out += userinfo + "@";
      out += Escape(host, Mode::kHost);
    }
    std::string path = EscapedPath(*this);
    if (!path.empty() && path[0] != '/' && !host.empty()) out.push_back('/');
    out += path;
  }
  // The query is already in escaped form and is copied; the fragment was decoded by Parse and has
  // to be escaped again.
  if (!raw_query.empty()) out += "?" + raw_query;
  if (!fragment.empty()) out += "#" + Escape(fragment, Mode::kFragment);
  return out;
}

std::string ShownAddress(std::string_view address) {
  // The authority follows "scheme://" or "//", else starts the text; it runs
  // to the path, query or fragment. Its user information ends at its last
  // "@", as the transfer reads it.
  size_t authority = 0;
  // A "//" counts only after nothing or after a well-formed scheme. In "u:p@host//x" the text
  // before it does not end in ":", so the authority starts at 0 and the result is "host//x".
  if (const size_t slashes = address.find("//"); slashes != std::string_view::npos) {
    const std::string_view scheme = address.substr(0, slashes);
    const bool is_scheme =
        scheme.empty() || (scheme.size() >= 2 && scheme.back() == ':' &&
                           std::isalpha(static_cast<unsigned char>(scheme[0])) &&
                           std::all_of(scheme.begin(), scheme.end() - 1, [](char c) {
                             return std::isalnum(static_cast<unsigned char>(c)) || c == '+' ||
                                    c == '-' || c == '.';
                           }));
    if (is_scheme) authority = slashes + 2;
  }
  const size_t end = std::min(address.find_first_of("/?#", authority), address.size());
  const size_t at = address.substr(authority, end - authority).rfind('@');
  if (at == std::string_view::npos) return std::string(address);
  return std::string(address.substr(0, authority)) +
         std::string(address.substr(authority + at + 1));
}

Result<URL> Parse(std::string_view raw) {
  // Errors quote the URL without its fragment unless the fragment is at fault.
  auto fail = [](std::string_view what, const Error& err) {
    return Error::WithCause("parse " + Quote(what) + ": " + err.text(), err);
  };
  // The fragment is cut off before anything else, so "?", "/" and ":" inside it play no part in
  // the parsing.
  size_t hash = raw.find('#');
  std::string_view rest = raw.substr(0, hash);
  auto u = ParseNoFragment(rest, URL{});
  if (!u.ok()) return fail(rest, u.error());
  if (hash != std::string_view::npos) {
    auto frag = Unescape(raw.substr(hash + 1), Mode::kFragment);
    if (!frag.ok()) return fail(raw, frag.error());
    u->fragment = std::move(*frag);
  }
  return u;
}

}  // namespace tamso::base::url
